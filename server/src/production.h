#pragma once

#include <QObject>
#include <QTimer>

class Database;

// The periodic production and market tick.
class Production : public QObject
{
    Q_OBJECT

public:
    Production(Database& db, int tickMs, QObject* parent = nullptr);

    // Starts the periodic tick.
    void start();
    // Stops it.
    void stop();
    // Runs one tick now: mining output into warehouses, then every sale route sells.
    void runTick();

signals:
    // This instance ran a periodic tick (housekeeping of shared tables hangs on it).
    void ticked();

private:
    void onTimer();

    Database& m_db; // game store
    QTimer m_timer; // drives runTick
};
