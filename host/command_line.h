#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// What the command line asks of this run.
struct CommandLineOptions
{
    std::optional<QString> serverAddress; // --server: the game server for this run
    std::optional<QString> locale;        // --lang: "fr" or "en", for this run only
    bool resetSession = false;            // --reset-session: forget the stored token first
};

// What to do with the command line: run with its options, or print `text`
// and leave with `exitCode` without opening a window.
struct CommandLine
{
    enum class Action {
        Run,
        PrintAndExit, // help or version, on standard output
        FailAndExit,  // a mistake on the command line, on standard error
    };

    Action action = Action::Run;
    CommandLineOptions options;
    QString text;     // what to print, ending with a newline
    int exitCode = 0; // 0 after help or version, 2 after a mistake
};

// Reads `arguments` (the program name first, Qt's own options already taken
// out by the application object). Unknown options and stray arguments give
// the usage with exit code 2; a bad --server or --lang value gives one line
// with exit code 2.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace velmora
