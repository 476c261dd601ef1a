#ifndef GUI_BACKEND_TOLVERN_PROCESS_H
#define GUI_BACKEND_TOLVERN_PROCESS_H

#include "WMBusSettings_t.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTextDecoder>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Logger;

// One run of Tolvern as a child process. The worker thread (run) owns the child and copies its output into
// locked buffers; everything the GUI sees arrives through queued calls in the GUI thread, in order, the
// end always after the last output.
//
// A run is stopped the way Tolvern can clean up after itself: SIGTERM first, so that it withdraws what it
// left in the modem's mailbox; SIGKILL only when it is still there its grace later. A stopped run keeps
// delivering the output it printed up to its end.
//
// Who frees what: a job owns its runner (the runner is its child) for the job's whole life, and nobody deletes
// a job; its owner hands it to retire(). The job then goes once its run is over and none of the runner's
// deliveries (output, error, end, run over) is still on the stack: a box opened from one of them runs its own
// event loop, and the job must outlive it.
//
// A job let go of tells nobody anything more: what its stopped run still prints (an answer on its way when
// the owner gave up on it) is dropped, and its signals and the runner's reach no one. Only what was asked
// for with whenOver still comes: how the stopped run ended, which concerns the user, not the old owner.
class tolvern_process : public QThread
{
    Q_OBJECT
public:
    // Exit codes of SendProcessEnd for runs that never gave one of their own.
    static constexpr int ExitCrashed = -1;
    static constexpr int ExitNotStarted = -2;
    // How long a stopped Tolvern has to end by itself before it is killed: a run that listens has nothing
    // to undo; one that may have queued a request for a module needs the time to withdraw it.
    static constexpr int StopGraceMs = 2000;
    static constexpr int WithdrawGraceMs = 10000;

    tolvern_process(QObject *parent, Logger *logger, bool autoKill);
    ~tolvern_process() override;

    // Builds the argument list from the link settings, the job's own arguments and the local-mode flag.
    void setArgs(const WMBusSettings_t *settings, const QStringList &jobArgs, bool local);
    static QStringList buildArguments(const WMBusSettings_t &settings, const QStringList &jobArgs, bool local);
    QStringList arguments() const { return args; }
    void setTimeout(int milliseconds) { timeout = milliseconds; }
    void setStopGrace(int milliseconds) { stopGraceMs = milliseconds; }

    // The one way a job is let go of: stops its run, cuts the job off from everyone (see above) and frees the
    // job (with its runner) once that is safe.
    static void retire(QObject *job);
    // The same for the holder's pointer, which is cleared: the job is no longer the holder's.
    template <class Job> static void retireAndClear(QPointer<Job> &job)
    {
        retire(job.data());
        job = nullptr;
    }

    // Unread output while the child runs or is being stopped; empty once its end has been delivered.
    QString readStdout();
    QString readStderr();
    // Stops the run (see above) without waiting for its end; a stopped run reports no exit code.
    void Kill();

    // Tolvern's last error line of this run without its source location ("Request failed: ..."), or why
    // the run could not start or ended by a crash; empty when there was none.
    QString lastErrorLine();
    // The message of one line of Tolvern's output when it is an error line, else an empty text.
    static QString errorMessageOf(const QString &line);

    int state() const { return runState.load(); }
    // Whether Kill (or the destructor) stopped this run.
    bool wasKilled() const { return stopRequested.load(); }
    // Whether the run did not end after its SIGTERM and had to be killed.
    bool wasForced() const { return forced.load(); }
    // The run has ended and everything it had to deliver has been delivered.
    bool isOver() const { return over; }
    // Tolvern's lines of this run saying that a request it queued may still reach the module (it went out
    // unanswered, or could not be withdrawn), without their source location; empty when there was none.
    QStringList requestLeftLines();
    // Calls notice once the run is over (right away, queued, when it is already), also after the job was let
    // go of; not when context has gone by then.
    void whenOver(QObject *context, std::function<void(tolvern_process &)> notice);
    // Some stopped run has not ended yet: a program of its own that opens the modem's port waits for it.
    static bool anyRunStopping();

    // The Tolvern executable: TOLVERN_PATH when set, else Tolvern beside the GUI's executable; resolved
    // once. setProgramPath replaces it (a setting, or a test's stand-in).
    static QString programPath();
    static void setProgramPath(const QString &path);

signals:
    void SendProcessOutput();
    void SendProcessEnd(int exitCode);
    void SendProcessError(QString text);
    // Tolvern could not be found or started, or it crashed: why, in words.
    void SendProcessFailure(QString reason);
    // The last delivery of a run, whether a child ran or not: nothing of this run follows.
    void SendRunOver();

public slots:
    void ReadOutPut();
    void ReadError();
    void EndOfCommand(int exitCode, bool crashed);

protected:
    void run() override;

private slots:
    void ReportFailure(QString reason, int exitCode);
    void RunOver();

private:
    Logger *logger;
    QStringList args;
    int timeout = -1;
    std::atomic<int> runState{0}; // 0 idle or ended, 1 running, -1 killed
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> runReturned{false};
    std::atomic<bool> forced{false};
    std::atomic<int> stopGraceMs{StopGraceMs};
    bool autoKill;

    // GUI thread only: deliveries under way, whether the last one has come, and the job to free after them.
    class Delivery;
    int deliveries = 0;
    bool over = false;
    bool cutOff = false; // the job was let go of: the relays deliver nothing more
    QObject *retiredJob = nullptr;
    struct OverNotice
    {
        QPointer<QObject> context;
        std::function<void(tolvern_process &)> notice;
    };
    std::vector<OverNotice> overNotices;
    bool idle() const;
    void freeJobWhenIdle();
    static void disconnectAllButDestroyed(QObject *sender);

    QMutex bufferLock;
    QByteArray stdoutBuffer;
    QByteArray stderrBuffer;
    std::unique_ptr<QTextDecoder> stdoutDecoder;
    std::unique_ptr<QTextDecoder> stderrDecoder;
    QString lastError;        // guarded by bufferLock
    QStringList requestLeft;  // guarded by bufferLock
    QByteArray unscannedLine; // worker only: the start of a line whose end has not arrived yet

    void scanForErrors(const QByteArray &out, bool final);
    void setLastError(const QString &text);

    void collect(class QProcess &child);
    void superviseUntilEnd(class QProcess &child);
    void countAsStopping();
    // Guarded by the lock of the runs being stopped: whether the child is under watch, and whether this
    // run is counted among those that a new run waits for.
    bool supervising = false;
    bool countedAsStopping = false;
    QString take(QByteArray &buffer, QTextDecoder &decoder);
    static QString devicePath(const QString &port);
};

#endif
