// What each command line asks of a run: its options, or the text to print
// and the exit code when it ends before any window opens.

#include "command_line.h"

#include <gtest/gtest.h>
#include <vector>

using velmora::CommandLine;
using velmora::parseCommandLine;

namespace {

QStringList argumentsOf(const std::vector<const char*>& words)
{
    QStringList arguments{QStringLiteral("/usr/bin/velmora")};
    for (const char* word : words) {
        arguments.append(QString::fromUtf8(word));
    }
    return arguments;
}

} // namespace

TEST(CommandLine, RunsWithTheOptionsGiven)
{
    const struct
    {
        std::vector<const char*> words;
        std::optional<QString> server;
        std::optional<QString> locale;
        bool reset;
    } rows[] = {
        {{}, std::nullopt, std::nullopt, false},
        {{"--server", "http://10.0.0.5:8787"}, QStringLiteral("http://10.0.0.5:8787"), std::nullopt, false},
        {{"--server=https://play.example.org/"}, QStringLiteral("https://play.example.org/"), std::nullopt, false},
        {{"--lang", "en"}, std::nullopt, QStringLiteral("en"), false},
        {{"--lang=FR"}, std::nullopt, QStringLiteral("fr"), false},
        {{"--reset-session", "--lang", "fr", "--server", "http://[::1]:9000"},
         QStringLiteral("http://[::1]:9000"),
         QStringLiteral("fr"),
         true},
        // The last of a repeated option counts.
        {{"--server", "http://a.example", "--server", "http://b.example"},
         QStringLiteral("http://b.example"),
         std::nullopt,
         false},
    };
    for (const auto& row : rows) {
        const QStringList arguments = argumentsOf(row.words);
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CommandLine line = parseCommandLine(arguments);
        ASSERT_EQ(line.action, CommandLine::Action::Run) << line.text.toStdString();
        EXPECT_EQ(line.options.serverAddress, row.server);
        EXPECT_EQ(line.options.locale, row.locale);
        EXPECT_EQ(line.options.resetSession, row.reset);
    }
}

TEST(CommandLine, EndsBeforeTheWindowWithTheRightTextAndCode)
{
    enum class Text { Usage, Version, OneLine };
    const struct
    {
        std::vector<const char*> words;
        CommandLine::Action action;
        int exitCode;
        Text text;
        const char* mentions; // a piece of the text
    } rows[] = {
        {{"--help"}, CommandLine::Action::PrintAndExit, 0, Text::Usage, "--reset-session"},
        {{"-h"}, CommandLine::Action::PrintAndExit, 0, Text::Usage, "--server <url>"},
        {{"--version"}, CommandLine::Action::PrintAndExit, 0, Text::Version, "Velmora 0.1.0"},
        {{"-v"}, CommandLine::Action::PrintAndExit, 0, Text::Version, "Velmora 0.1.0"},
        {{"--frobnicate"}, CommandLine::Action::FailAndExit, 2, Text::Usage, "frobnicate"},
        {{"--server"}, CommandLine::Action::FailAndExit, 2, Text::Usage, "server"},
        {{"stray"}, CommandLine::Action::FailAndExit, 2, Text::Usage, "stray"},
        // An unknown option wins over --help, as it does for every Qt program.
        {{"--help", "--frobnicate"}, CommandLine::Action::FailAndExit, 2, Text::Usage, "frobnicate"},
        {{"--server", "ftp://files.example.org"}, CommandLine::Action::FailAndExit, 2, Text::OneLine, "--server"},
        {{"--server", "127.0.0.1:8787"}, CommandLine::Action::FailAndExit, 2, Text::OneLine, "--server"},
        {{"--server", "http://"}, CommandLine::Action::FailAndExit, 2, Text::OneLine, "--server"},
        {{"--server", ""}, CommandLine::Action::FailAndExit, 2, Text::OneLine, "--server"},
        {{"--lang", "de"}, CommandLine::Action::FailAndExit, 2, Text::OneLine, "--lang"},
        {{"--lang", ""}, CommandLine::Action::FailAndExit, 2, Text::OneLine, "--lang"},
    };
    for (const auto& row : rows) {
        const QStringList arguments = argumentsOf(row.words);
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.action, row.action);
        EXPECT_EQ(line.exitCode, row.exitCode);
        EXPECT_TRUE(line.text.contains(QString::fromUtf8(row.mentions))) << line.text.toStdString();
        EXPECT_TRUE(line.text.endsWith(u'\n'));
        switch (row.text) {
        case Text::Usage:
            EXPECT_TRUE(line.text.contains(QStringLiteral("Usage: velmora [options]"))) << line.text.toStdString();
            break;
        case Text::Version:
            EXPECT_EQ(line.text.count(u'\n'), 1);
            break;
        case Text::OneLine:
            EXPECT_EQ(line.text.count(u'\n'), 1) << line.text.toStdString();
            EXPECT_TRUE(line.text.startsWith(QStringLiteral("velmora: ")));
            break;
        }
    }
    // A bad address is not repeated: it may carry a password.
    const CommandLine secret = parseCommandLine(argumentsOf({"--server", "ftp://user:hunter2@files.example.org"}));
    EXPECT_FALSE(secret.text.contains(QStringLiteral("hunter2")));
}
