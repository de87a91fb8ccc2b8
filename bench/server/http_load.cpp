// Load benchmark for velmora-server: GET /api/economy/state over N concurrent
// keep-alive connections. Either starts its own server (temporary SQLite database)
// or loads a running one (or the balancer in front of several); signs up one player
// with a company, then reports requests per second and latency percentiles.
// Bounded: a fixed number of requests per connection.
//
//   velmora_server_http_load <velmora-server binary | http://HOST:PORT> [connections=50] [requests per
//   connection=400]
//
// The server's CPU time per request is reported for a server it started, or for the
// processes listed in VELMORA_BENCH_SERVER_PIDS (comma-separated) when it loads a running one.

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// One keep-alive client connection that sends its next request as soon as the previous answer is complete.
struct Client
{
    QTcpSocket socket;  // connection to the server
    QByteArray buffer;  // bytes of the answer being read
    QElapsedTimer sent; // started when the request went out
    int remaining = 0;  // requests still to send
    bool done = false;  // every answer arrived (or the connection failed)
};

QByteArray exchangeOnce(const QString& host, quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    socket.waitForConnected(5000);
    socket.write(request);
    QByteArray in;
    while (socket.waitForReadyRead(5000)) {
        in += socket.readAll();
    }
    return in.mid(in.indexOf("\r\n\r\n") + 4);
}

QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& token)
{
    QByteArray r = "POST " + path + " HTTP/1.1\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (!token.isEmpty()) {
        r += "Authorization: Bearer " + token + "\r\n";
    }
    return r + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// CPU time (user + system) a process has used so far, in seconds; -1 when unknown.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return static_cast<double>(fields.at(11).toLongLong() + fields.at(12).toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of several processes together; -1 when one is unknown or none is given.
double cpuSeconds(const QList<qint64>& pids)
{
    double total = pids.isEmpty() ? -1 : 0;
    for (const qint64 pid : pids) {
        const double one = cpuSeconds(pid);
        if (one < 0) {
            return -1;
        }
        total += one;
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(
            stderr, "usage: %s <velmora-server | http://HOST:PORT> [connections] [requests-per-connection]\n",
            argv[0]);
        return 2;
    }
    const int connections = argc > 2 ? std::max(1, atoi(argv[2])) : 50;
    const int perConnection = argc > 3 ? std::max(1, atoi(argv[3])) : 400;

    QTemporaryDir dir;
    QProcess server;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QList<qint64> serverPids;
    const QString target = QString::fromLocal8Bit(argv[1]);
    const auto url = QRegularExpression("^http://([^/:]+):(\\d+)/?$").match(target);
    if (url.hasMatch()) {
        host = url.captured(1);
        port = static_cast<quint16>(url.captured(2).toUInt());
        for (const QString& pid :
             qEnvironmentVariable("VELMORA_BENCH_SERVER_PIDS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            serverPids.append(pid.toLongLong());
        }
    } else {
        server.setProgram(target);
        server.setArguments({"--port", "0", "--db", dir.filePath("bench.sqlite"), "--fast-password-hashing"});
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start();
        QByteArray out;
        while (!out.contains('\n') && server.waitForReadyRead(10000)) {
            out += server.readAllStandardOutput();
        }
        const auto match =
            QRegularExpression("listening on http://127\\.0\\.0\\.1:(\\d+)").match(QString(out));
        if (!match.hasMatch()) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        port = static_cast<quint16>(match.captured(1).toUInt());
        serverPids.append(server.processId());
    }

    // A player of its own, so that runs against one long-lived server do not collide.
    const QByteArray name = "bench" + QByteArray::number(QCoreApplication::applicationPid()) + "_" +
                            QByteArray::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    const QByteArray token =
        QJsonDocument::fromJson(exchangeOnce(host, port,
                                             post("/api/auth/register",
                                                  R"({"username":")" + name + R"(","email":")" + name +
                                                      R"(@example.org","password":"password-1"})",
                                                  {})))
            .object()
            .value("accessToken")
            .toString()
            .toLatin1();
    if (token.isEmpty()) {
        std::fprintf(stderr, "cannot sign up at %s:%u\n", qPrintable(host), port);
        return 1;
    }
    exchangeOnce(host, port, post("/api/economy/company", R"({"name":"Bench"})", token));
    exchangeOnce(
        host, port,
        "GET /api/surface/planets/1/facilities HTTP/1.1\r\nConnection: close\r\nAuthorization: Bearer " +
            token + "\r\n\r\n");

    const QByteArray request = "GET /api/economy/state HTTP/1.1\r\nHost: " + host.toLatin1() +
                               "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    std::vector<qint64> latenciesNs;
    latenciesNs.reserve(static_cast<size_t>(connections) * perConnection);
    std::vector<std::unique_ptr<Client>> clients;
    int open = connections;
    int errors = 0;
    QElapsedTimer wall;

    for (int i = 0; i < connections; ++i) {
        auto client = std::make_unique<Client>();
        Client* c = client.get();
        c->remaining = perConnection;
        QObject::connect(&c->socket, &QTcpSocket::connected, [c, &request]() {
            c->sent.start();
            c->socket.write(request);
            --c->remaining;
        });
        QObject::connect(
            &c->socket, &QTcpSocket::readyRead, [c, &request, &latenciesNs, &open, &errors, &app]() {
                c->buffer += c->socket.readAll();
                const qsizetype end = c->buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                // Proxies may pass header names on in lower case.
                static const QRegularExpression contentLength("^content-length: *(\\d+)",
                                                              QRegularExpression::CaseInsensitiveOption |
                                                                  QRegularExpression::MultilineOption);
                const auto length = contentLength.match(QString::fromLatin1(c->buffer.left(end)));
                const qsizetype total = end + 4 + (length.hasMatch() ? length.captured(1).toLongLong() : 0);
                if (c->buffer.size() < total) {
                    return;
                }
                latenciesNs.push_back(c->sent.nsecsElapsed());
                if (!c->buffer.startsWith("HTTP/1.1 200")) {
                    ++errors;
                }
                c->buffer.remove(0, total);
                if (c->remaining > 0) {
                    c->sent.start();
                    c->socket.write(request);
                    --c->remaining;
                } else {
                    c->done = true;
                    c->socket.disconnectFromHost();
                    if (--open == 0) {
                        app.quit();
                    }
                }
            });
        // A connection closed or refused before its last answer counts its missing answers as errors.
        QObject::connect(&c->socket, &QTcpSocket::errorOccurred, [c, &open, &errors, &app]() {
            if (c->done) {
                return;
            }
            c->done = true;
            errors += c->remaining + 1;
            std::fprintf(stderr, "connection failed: %s\n", qPrintable(c->socket.errorString()));
            if (--open == 0) {
                app.quit();
            }
        });
        clients.push_back(std::move(client));
    }
    const double cpuBefore = cpuSeconds(serverPids);
    wall.start();
    for (auto& c : clients) {
        c->socket.connectToHost(host, port);
    }
    QTimer::singleShot(120000, &app, &QCoreApplication::quit); // hard bound
    app.exec();
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpuAfter = cpuSeconds(serverPids);

    std::sort(latenciesNs.begin(), latenciesNs.end());
    const auto pct = [&](double p) {
        if (latenciesNs.empty()) {
            return 0.0;
        }
        const size_t i = std::min(latenciesNs.size() - 1,
                                  static_cast<size_t>(p * static_cast<double>(latenciesNs.size())));
        return static_cast<double>(latenciesNs[i]) / 1e6;
    };
    std::printf("GET /api/economy/state: %d connections, %zu requests in %.2f s, %d errors\n", connections,
                latenciesNs.size(), seconds, errors);
    std::printf("throughput %.0f req/s; latency p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                static_cast<double>(latenciesNs.size()) / seconds, pct(0.5), pct(0.9), pct(0.99),
                latenciesNs.empty() ? 0.0 : static_cast<double>(latenciesNs.back()) / 1e6);
    // On a shared machine wall-clock figures move with the load; server CPU per request does not.
    if (cpuBefore >= 0 && cpuAfter >= 0) {
        const double serverCpu = cpuAfter - cpuBefore;
        std::printf("server CPU %.2f s, %.0f us per request (one core could serve %.0f req/s)\n", serverCpu,
                    serverCpu * 1e6 / static_cast<double>(std::max<size_t>(1, latenciesNs.size())),
                    static_cast<double>(latenciesNs.size()) / std::max(serverCpu, 1e-9));
    }
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(10000);
    }
    return errors == 0 && static_cast<int>(latenciesNs.size()) == connections * perConnection ? 0 : 1;
}
