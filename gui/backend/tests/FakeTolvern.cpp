/*
 * Builds a /bin/sh script from a list of body lines plus one ending line; install() writes it into
 * dir as Tolvern, behind a preamble that logs each argument, and makes it the program
 * tolvern_process starts. Each builder call appends a line or replaces the ending and returns
 * *this for chaining. Of exitCode, runUntilKilled, untilTerminated, recordingSignals,
 * ignoringTerminate, firstRunStopped and crash, the last one called wins. Calls made after
 * install() do not reach the written script. recordedArgs and receivedSignals read back the files
 * the script writes, one entry a line.
 */
#include "FakeTolvern.h"

#include "tolvern_process.h"

#include <QFile>

namespace
{
// Every byte as an octal escape, so any output (quotes, percent signs, carriage returns) survives printf.
QString printfArgument(const QByteArray &bytes)
{
    // Inside single quotes the shell leaves the text alone, and printf turns each escape back into
    // its byte: 'A' (65) becomes \101 and a line feed becomes \012. Empty bytes give '', which
    // prints nothing.
    QString text = "'";
    for (unsigned char c : bytes)
        text += QString("\\%1").arg(c, 3, 8, QLatin1Char('0'));
    return text + "'";
}
} // namespace

FakeTolvern::FakeTolvern(const QString &dir) : dir(dir) {}

FakeTolvern &FakeTolvern::out(const QByteArray &bytes)
{
    lines << "printf " + printfArgument(bytes);
    return *this;
}

FakeTolvern &FakeTolvern::err(const QByteArray &bytes)
{
    lines << "printf " + printfArgument(bytes) + " >&2";
    return *this;
}

FakeTolvern &FakeTolvern::outArgument(const QByteArray &before, const QString &option)
{
    // The two quoted pieces touch, so the shell joins them into one printf format: before's
    // escapes, then %s and a line feed. option sits unescaped between single quotes, so it must
    // hold no single quote.
    lines << "previous=; for a in \"$@\"; do [ \"$previous\" = '" + option + "' ] && printf " + printfArgument(before) +
                 "'%s\\n' \"$a\"; previous=$a; done";
    return *this;
}

FakeTolvern &FakeTolvern::pause(int ms)
{
    lines << QString("sleep %1").arg(ms / 1000.0, 0, 'f', 3);
    return *this;
}

FakeTolvern &FakeTolvern::exitCode(int code)
{
    ending = QString("exit %1").arg(code);
    return *this;
}

FakeTolvern &FakeTolvern::runUntilKilled()
{
    // exec replaces the shell with sleep, so a signal sent to the script's process reaches the
    // sleep itself.
    ending = "exec sleep 60";
    return *this;
}

namespace
{
// A wait the shell breaks off for a trapped signal; a plain sleep would hold the handler back.
const QString WaitForSignals = "while :; do sleep 1 >/dev/null 2>&1 & wait $!; done";
} // namespace

FakeTolvern &FakeTolvern::untilTerminated(const QByteArray &lastOutput, int code, int pauseMs)
{
    lines << QString("trap \"sleep %1; printf %2; exit %3\" TERM")
                 .arg(pauseMs / 1000.0, 0, 'f', 3)
                 .arg(printfArgument(lastOutput))
                 .arg(code);
    ending = WaitForSignals;
    return *this;
}

FakeTolvern &FakeTolvern::recordingSignals()
{
    for (const QString name : {"TERM", "INT", "HUP"})
        lines << "trap \"echo " + name + " >> '" + signalsFile() + "'; exit 0\" " + name;
    // The file's being there tells that the traps are set.
    lines << ": > '" + signalsFile() + "'";
    ending = WaitForSignals;
    return *this;
}

FakeTolvern &FakeTolvern::ignoringTerminate(const QByteArray &note)
{
    lines << QString("trap \"printf %1\" TERM").arg(printfArgument(note));
    ending = WaitForSignals;
    return *this;
}

FakeTolvern &FakeTolvern::firstRunStopped(const QByteArray &first, const QByteArray &late, const QByteArray &next,
                                          const QString &gate)
{
    const QString counter = "'" + dir + "/runs'";
    // When the counter file is missing, cat fails and echo 0 is used instead, so the first run
    // reads 0 and stores 1.
    lines << "run=$(( $(cat " + counter + " 2>/dev/null || echo 0) + 1 )); echo $run > " + counter;
    QString later = "trap \"exit 0\" TERM; ";
    if (!gate.isEmpty())
        later += "while [ ! -e '" + gate + "' ]; do sleep 0.02; done; ";
    // The TERM trap is set before first is printed, and the marker file is made after it. So once
    // firstRunAsking() exists, a SIGTERM always yields late.
    lines << "if [ $run = 1 ]; then trap \"printf " + printfArgument(late) + "; exit 0\" TERM; printf " +
                 printfArgument(first) + "; : > '" + firstRunAsking() + "'; else " + later + "printf " +
                 printfArgument(next) + "; fi";
    ending = WaitForSignals;
    return *this;
}

FakeTolvern &FakeTolvern::shell(const QString &line)
{
    lines << line;
    return *this;
}

FakeTolvern &FakeTolvern::crash()
{
    ending = "kill -SEGV $$";
    return *this;
}

QString FakeTolvern::install()
{
    const QString path = dir + "/Tolvern";
    QFile script(path);
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QString text = "#!/bin/sh\n";
    // The file is emptied on every run, so recordedArgs() shows only the latest run's arguments.
    text += ": > '" + argsFile() + "'\n";
    text += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + argsFile() + "'; done\n";
    text += lines.join('\n') + '\n' + ending + '\n';
    script.write(text.toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tolvern_process::setProgramPath(path);
    return path;
}

namespace
{
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Dropping the final line feed keeps split from adding an empty last entry: "TERM\nINT\n"
    // gives TERM and INT, and an empty file gives an empty list.
    if (text.endsWith('\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split('\n');
}
} // namespace

QStringList FakeTolvern::recordedArgs() const
{
    return linesOf(argsFile());
}

QStringList FakeTolvern::receivedSignals() const
{
    return linesOf(signalsFile());
}
