#include "tolvern_process.h"

#include "Logger.h"
#include "StrayProcessRegistry.h"
#include "TemplateDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTimer>
#include <QWaitCondition>
#include <utility>

namespace
{
constexpr int PollMs = 20;         // how often the worker looks at the child's pipes and at a stop request
constexpr int StartWaitMs = 10000; // a start that takes longer counts as failed
constexpr int DestroyWaitMs = tolvern_process::WithdrawGraceMs + 2000;

QMutex pathLock;
QString resolvedPath;

// One Tolvern owns the modem at a time. A run being stopped is still withdrawing what it queued, so a new
// run waits for it to end before it starts; one that had to be killed is gone well within this wait.
constexpr int HandOverWaitMs = tolvern_process::WithdrawGraceMs + 2000;
QMutex stoppingLock;
QWaitCondition stoppingEnded;
int stoppingRuns = 0; // guarded by stoppingLock

void waitForStoppingRuns(const std::atomic<bool> &giveUp)
{
    QElapsedTimer waited;
    waited.start();
    QMutexLocker guard(&stoppingLock);
    while (stoppingRuns > 0 && !giveUp.load() && waited.elapsed() < HandOverWaitMs)
        stoppingEnded.wait(&stoppingLock, PollMs);
}

// Tolvern's words for a request that a stopped run may have left with the module.
const QLatin1String RequestLeftMarkers[] = {
    QLatin1String("The request went out and no answer came: the module may have taken it"),
    QLatin1String("Pending messages not withdrawn"),
};

QString requestLeftIn(const QString &line)
{
    for (const QLatin1String &marker : RequestLeftMarkers)
    {
        const int at = line.indexOf(marker);
        if (at >= 0)
            return line.mid(at).trimmed();
    }
    return QString();
}

QTextDecoder *newUtf8Decoder()
{
    return QTextCodec::codecForName("UTF-8")->makeDecoder();
}

// Argument list as one readable line for the log; arguments with blanks are quoted there only.
QString displayLine(const QStringList &args)
{
    QStringList shown;
    for (const QString &arg : args)
        shown << ((arg.isEmpty() || arg.contains(' ')) ? '"' + arg + '"' : arg);
    return shown.join(' ');
}

// Channel of an N mode from its letter: "Na" is channel 1 .. "Nj" channel 10.
QString channelOf(const QString &mode)
{
    if (mode.size() < 2)
        return QString();
    const QChar letter = mode.at(1).toLower();
    if (letter < QLatin1Char('a') || letter > QLatin1Char('j'))
        return QString();
    return QString::number(letter.unicode() - 'a' + 1);
}
} // namespace

// Counts a delivery of the run to the GUI thread for as long as it is on the stack.
class tolvern_process::Delivery
{
public:
    explicit Delivery(tolvern_process *runner) : runner(runner) { ++runner->deliveries; }
    ~Delivery()
    {
        --runner->deliveries;
        runner->freeJobWhenIdle();
    }
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

private:
    tolvern_process *runner;
};

tolvern_process::tolvern_process(QObject *parent, Logger *logger, bool autoKill)
    : QThread(parent), logger(logger), autoKill(autoKill), stdoutDecoder(newUtf8Decoder()),
      stderrDecoder(newUtf8Decoder())
{
}

tolvern_process::~tolvern_process()
{
    disconnect(this, &tolvern_process::SendProcessOutput, nullptr, nullptr);
    disconnect(this, &tolvern_process::SendProcessEnd, nullptr, nullptr);
    disconnect(this, &tolvern_process::SendProcessError, nullptr, nullptr);
    disconnect(this, &tolvern_process::SendProcessFailure, nullptr, nullptr);
    GUI_LOG(logger, "tolvern_process", "~tolvern_process()");
    if (isRunning())
    {
        // Qt aborts the program when a running thread is destroyed: end the child and let the thread go.
        stopRequested = true;
        if (!wait(DestroyWaitMs))
        {
            terminate();
            wait();
        }
    }
}

QString tolvern_process::programPath()
{
    QMutexLocker guard(&pathLock);
    if (resolvedPath.isEmpty())
    {
        const QString fromEnvironment = qEnvironmentVariable("TOLVERN_PATH");
        if (!fromEnvironment.isEmpty())
            resolvedPath = QFileInfo(fromEnvironment).absoluteFilePath();
        else
            resolvedPath = QCoreApplication::applicationDirPath() + "/Tolvern";
    }
    return resolvedPath;
}

void tolvern_process::setProgramPath(const QString &path)
{
    QMutexLocker guard(&pathLock);
    resolvedPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QString tolvern_process::devicePath(const QString &port)
{
    if (port.isEmpty() || port == "----" || port.contains('/'))
        return port;
    return "/dev/" + port;
}

QStringList tolvern_process::buildArguments(const WMBusSettings_t &settings, const QStringList &jobArgs, bool local)
{
    QStringList list{"-p", devicePath(settings.port), "-t", templateDirectory(settings.templateDir)};
    if (!settings.aes.isEmpty())
        list << "-k" << settings.aes;
    const QString &mode = settings.mode;
    if (!mode.isEmpty() && (mode.at(0) == 'N' || mode.at(0) == 'n'))
    {
        list << "--type"
             << "ZVR169"
             << "--mode"
             << "n";
        // Without a channel letter Tolvern keeps its own channel rather than getting a non-digit.
        const QString channel = channelOf(mode);
        if (!channel.isEmpty())
            list << "--channel" << channel;
    }
    else if (local)
        list << "--type"
             << "ZVR868"
             << "--mode"
             << "loc";
    else
    {
        list << "--type"
             << "ZVR868";
        // An empty mode would make --mode swallow the next argument.
        if (!mode.isEmpty())
            list << "--mode" << mode;
    }
    list << jobArgs;
    return list;
}

void tolvern_process::setArgs(const WMBusSettings_t *settings, const QStringList &jobArgs, bool local)
{
    args = buildArguments(settings ? *settings : WMBusSettings_t{}, jobArgs, local);
    const QByteArray shown = displayLine(args).toUtf8();
    GUI_LOG(logger, "tolvern_process", "Command args: %s", shown.constData());
}

QString tolvern_process::take(QByteArray &buffer, QTextDecoder &decoder)
{
    QMutexLocker guard(&bufferLock);
    QByteArray bytes;
    bytes.swap(buffer);
    guard.unlock();
    // A zero byte would end the text early in the GUI's string handling; drop it, keep what follows.
    bytes.replace('\0', QByteArray());
    return decoder.toUnicode(bytes);
}

QString tolvern_process::readStdout()
{
    if (runState.load() == 0)
        return QString();
    return take(stdoutBuffer, *stdoutDecoder);
}

QString tolvern_process::readStderr()
{
    if (runState.load() == 0)
        return QString();
    return take(stderrBuffer, *stderrDecoder);
}

void tolvern_process::Kill()
{
    const int now = runState.load();
    if (now == -1)
        return;
    // A thread still busy before the child starts (cleaning up strays) counts as running: stopping then
    // must keep the child from being started at all.
    if (now == 0 && !(isRunning() && !runReturned.load()))
        return;
    GUI_LOG(logger, "tolvern_process", "Kill process");
    runState = -1;
    stopRequested = true;
    countAsStopping();
    QThread::msleep(100);
}

QString tolvern_process::errorMessageOf(const QString &line)
{
    // Tolvern's error and fatal lines carry their source file and line before the message; with -d a header
    // of time, level and tag comes first. "Request failed: " is main's own error line.
    static const QRegularExpression errorLine(QStringLiteral(
        "^(?:\\[[^\\]]*\\]\\[[67]\\]\\[[^\\]]*\\])?[\\w.+-]+\\.(?:cpp|cc|cxx|c|hpp|h):\\d+ (.*\\S)\\s*$"));
    const QRegularExpressionMatch match = errorLine.match(line);
    if (match.hasMatch())
        return match.captured(1);
    const int failed = line.indexOf(QLatin1String("Request failed: "));
    return failed < 0 ? QString() : line.mid(failed).trimmed();
}

QString tolvern_process::lastErrorLine()
{
    QMutexLocker guard(&bufferLock);
    return lastError;
}

void tolvern_process::setLastError(const QString &text)
{
    QMutexLocker guard(&bufferLock);
    lastError = text;
}

QStringList tolvern_process::requestLeftLines()
{
    QMutexLocker guard(&bufferLock);
    return requestLeft;
}

void tolvern_process::scanForErrors(const QByteArray &out, bool final)
{
    auto scan = [this](const QByteArray &bytes)
    {
        const QString line = QString::fromUtf8(bytes);
        const QString message = errorMessageOf(line);
        if (!message.isEmpty())
            setLastError(message);
        const QString left = requestLeftIn(line);
        QMutexLocker guard(&bufferLock);
        if (!left.isEmpty() && !requestLeft.contains(left))
            requestLeft << left;
    };
    unscannedLine.append(out);
    int start = 0;
    for (int end = unscannedLine.indexOf('\n'); end >= 0; end = unscannedLine.indexOf('\n', start))
    {
        scan(unscannedLine.mid(start, end - start));
        start = end + 1;
    }
    unscannedLine.remove(0, start);
    // The run's last line may come without its line end.
    if (final && !unscannedLine.isEmpty())
    {
        scan(unscannedLine);
        unscannedLine.clear();
    }
}

bool tolvern_process::idle() const
{
    // A runner never started has nothing to deliver; a started one is idle once its last delivery has returned.
    return deliveries == 0 && (over || (!isRunning() && !isFinished()));
}

void tolvern_process::freeJobWhenIdle()
{
    if (!retiredJob || !idle())
        return;
    // Nothing of the run is on the stack any more; the job goes with the next return to an event loop.
    QObject *job = std::exchange(retiredJob, nullptr);
    job->deleteLater();
}

void tolvern_process::disconnectAllButDestroyed(QObject *sender)
{
    // destroyed stays: it is how a job's own belongings (a request file) go with it. Its form without the
    // argument is the same signal to Qt, so both are spared.
    const QMetaObject *meta = sender->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
    {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() != "destroyed")
            QObject::disconnect(sender, method, nullptr, QMetaMethod());
    }
}

void tolvern_process::retire(QObject *job)
{
    if (!job)
        return;
    // From here on the old owner hears nothing of the job, whatever its run still prints: a signal the job
    // would emit reaches no one, and a delivery already queued by the run is dropped when it comes.
    disconnectAllButDestroyed(job);
    auto *runner = job->findChild<tolvern_process *>(QString(), Qt::FindDirectChildrenOnly);
    if (!runner)
    {
        job->deleteLater();
        return;
    }
    runner->Kill();
    runner->cutOff = true;
    disconnectAllButDestroyed(runner);
    runner->retiredJob = job;
    runner->freeJobWhenIdle();
}

void tolvern_process::whenOver(QObject *context, std::function<void(tolvern_process &)> notice)
{
    if (!over)
    {
        overNotices.push_back({context, std::move(notice)});
        return;
    }
    QPointer<tolvern_process> self(this);
    QTimer::singleShot(0, context,
                       [self, notice = std::move(notice)]
                       {
                           if (self)
                               notice(*self);
                       });
}

bool tolvern_process::anyRunStopping()
{
    QMutexLocker guard(&stoppingLock);
    return stoppingRuns > 0;
}

void tolvern_process::RunOver()
{
    const Delivery delivery(this);
    over = true;
    if (!cutOff)
        emit SendRunOver();
    for (OverNotice &each : std::exchange(overNotices, {}))
        if (each.context)
            each.notice(*this);
}

void tolvern_process::ReadOutPut()
{
    const Delivery delivery(this);
    if (cutOff)
        return;
    emit SendProcessOutput();
}

void tolvern_process::ReadError()
{
    const Delivery delivery(this);
    if (cutOff)
        return;
    GUI_LOG(logger, "tolvern_process", "Std error");
    const QString text = take(stderrBuffer, *stderrDecoder);
    if (!text.isEmpty())
        emit SendProcessError(text);
}

void tolvern_process::EndOfCommand(int exitCode, bool crashed)
{
    const Delivery delivery(this);
    GUI_LOG(logger, "tolvern_process", "end of exec of command: %d", exitCode);
    if (runState.load() >= 0 && !cutOff)
    {
        if (crashed)
        {
            setLastError("Tolvern crashed");
            emit SendProcessFailure("Tolvern crashed");
            emit SendProcessEnd(ExitCrashed);
        }
        else if (exitCode != 0)
            emit SendProcessEnd(exitCode);
    }
    runState = 0;
}

void tolvern_process::ReportFailure(QString reason, int exitCode)
{
    const Delivery delivery(this);
    if (stopRequested.load() || cutOff)
        return;
    setLastError(reason);
    emit SendProcessFailure(reason);
    emit SendProcessEnd(exitCode);
}

void tolvern_process::collect(QProcess &child)
{
    const QByteArray out = child.readAllStandardOutput();
    const QByteArray err = child.readAllStandardError();
    if (!out.isEmpty())
    {
        scanForErrors(out, false);
        {
            QMutexLocker guard(&bufferLock);
            stdoutBuffer.append(out);
        }
        QMetaObject::invokeMethod(this, "ReadOutPut", Qt::QueuedConnection);
    }
    if (!err.isEmpty())
    {
        {
            QMutexLocker guard(&bufferLock);
            stderrBuffer.append(err);
        }
        QMetaObject::invokeMethod(this, "ReadError", Qt::QueuedConnection);
    }
}

void tolvern_process::countAsStopping()
{
    // Counted by the one who asks, not when the worker gets round to it: a run started right after
    // the stop must already see it.
    QMutexLocker guard(&stoppingLock);
    if (supervising && !countedAsStopping)
    {
        countedAsStopping = true;
        ++stoppingRuns;
    }
}

void tolvern_process::superviseUntilEnd(QProcess &child)
{
    {
        QMutexLocker guard(&stoppingLock);
        supervising = true;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QElapsedTimer sinceTerminate;
    bool terminateSent = false;
    bool killSent = false;
    while (child.state() != QProcess::NotRunning)
    {
        child.waitForFinished(PollMs);
        collect(child);
        if (child.state() == QProcess::NotRunning)
            break;
        const bool stop = stopRequested.load() || (timeout >= 0 && elapsed.elapsed() > timeout);
        if (stop && !terminateSent)
        {
            countAsStopping();
            child.terminate();
            terminateSent = true;
            sinceTerminate.start();
        }
        else if (terminateSent && !killSent && sinceTerminate.elapsed() >= stopGraceMs.load())
        {
            GUI_LOG(logger, "tolvern_process", "Tolvern did not stop, killed");
            child.kill();
            killSent = true;
            forced = true;
        }
    }
    QMutexLocker guard(&stoppingLock);
    supervising = false;
    if (countedAsStopping)
    {
        countedAsStopping = false;
        --stoppingRuns;
        stoppingEnded.wakeAll();
    }
}

void tolvern_process::run()
{
    // Whichever way the run goes, its last delivery says that it is over.
    struct LastDelivery
    {
        tolvern_process *runner;
        ~LastDelivery() { QMetaObject::invokeMethod(runner, "RunOver", Qt::QueuedConnection); }
    } last{this};
    runReturned = false;
    setLastError(QString());
    {
        QMutexLocker guard(&bufferLock);
        requestLeft.clear();
    }
    unscannedLine.clear();
    // No child ran: no end of command will come, so the state goes back to idle here.
    auto finishWithout = [this](const QString &reason)
    {
        runState = 0;
        runReturned = true;
        if (!reason.isEmpty())
            QMetaObject::invokeMethod(this, "ReportFailure", Qt::QueuedConnection, Q_ARG(QString, reason),
                                      Q_ARG(int, ExitNotStarted));
    };

    int idle = 0;
    if (stopRequested.load() || !runState.compare_exchange_strong(idle, 1))
        return finishWithout(QString());
    waitForStoppingRuns(stopRequested);
    if (stopRequested.load())
        return finishWithout(QString());

    StrayProcessRegistry registry(StrayProcessRegistry::defaultFile());
    if (autoKill)
        registry.killStrays([this] { return stopRequested.load(); });
    if (stopRequested.load())
        return finishWithout(QString());

    const QString program = programPath();
    const QByteArray programText = program.toUtf8();
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
    {
        GUI_LOG(logger, "tolvern_process", "Tolvern not found %s", programText.constData());
        return finishWithout("Tolvern not found " + program);
    }
    GUI_LOG(logger, "tolvern_process", "execute %s", programText.constData());

    QProcess child;
    child.setProgram(program);
    child.setArguments(args);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QIODevice::ReadWrite);
    if (!child.waitForStarted(StartWaitMs))
        return finishWithout("Tolvern could not be started: " + child.errorString());
    const qint64 pid = child.processId();
    registry.add(pid);

    superviseUntilEnd(child);
    collect(child);
    scanForErrors(QByteArray(), true);
    registry.remove(pid);
    const bool crashed = child.exitStatus() == QProcess::CrashExit;
    const int exitCode = child.exitCode();
    runReturned = true;
    QMetaObject::invokeMethod(this, "EndOfCommand", Qt::QueuedConnection, Q_ARG(int, exitCode), Q_ARG(bool, crashed));
}
