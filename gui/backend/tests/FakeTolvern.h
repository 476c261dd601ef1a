#ifndef GUI_BACKEND_TESTS_FAKETOLVERN_H
#define GUI_BACKEND_TESTS_FAKETOLVERN_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// A stand-in for Tolvern: a shell script that records its arguments, prints the given output in the given
// chunks (with pauses between them, so they reach the GUI as separate pieces) and exits with a given code.
class FakeTolvern
{
public:
    explicit FakeTolvern(const QString &dir);
    FakeTolvern &out(const QByteArray &bytes);
    FakeTolvern &err(const QByteArray &bytes);
    // Prints before, the argument that follows option on the command line, and a line feed.
    FakeTolvern &outArgument(const QByteArray &before, const QString &option);
    FakeTolvern &pause(int ms);
    FakeTolvern &exitCode(int code);
    FakeTolvern &runUntilKilled(); // ends in a long sleep instead of exiting
    // Ends waiting for SIGTERM, as Tolvern does: then, after cleaning up for pauseMs, prints lastOutput
    // and exits with the code.
    FakeTolvern &untilTerminated(const QByteArray &lastOutput, int code, int pauseMs = 0);
    // Ends waiting, as Tolvern does, and writes each signal it gets (TERM, INT, HUP) to receivedSignals()
    // before it exits 0; a run killed outright writes nothing. Its signals file exists from the moment the
    // traps are set; later lines of the script run after that.
    FakeTolvern &recordingSignals();
    // Ends waiting as a run that notes SIGTERM with this output but goes on until it is killed.
    FakeTolvern &ignoringTerminate(const QByteArray &note);
    // The first run started from this script prints first and, once sent SIGTERM, late before it exits 0:
    // an answer still on its way as the run is stopped. Every later run waits until the file gate exists
    // (at once when gate is empty), prints next and then waits for SIGTERM. Replaces the ending. The file
    // firstRunAsking() exists once the first run has printed first, its trap set.
    FakeTolvern &firstRunStopped(const QByteArray &first, const QByteArray &late, const QByteArray &next,
                                 const QString &gate = QString());
    FakeTolvern &shell(const QString &line); // a line of shell script at this point
    FakeTolvern &crash();                    // ends by a segmentation fault signal
    // Writes the script and makes it the program the runners start; returns its path.
    QString install();
    QStringList recordedArgs() const;
    QString argsFile() const { return dir + "/args.txt"; }
    QString signalsFile() const { return dir + "/signals.txt"; }
    // The signals recorded by recordingSignals, one a line, in the order they came.
    QStringList receivedSignals() const;
    QString firstRunAsking() const { return dir + "/first-run-asking"; }

private:
    QString dir;
    QStringList lines;
    QString ending = "exit 0";
};

#endif
