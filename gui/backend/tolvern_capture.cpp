#include "tolvern_capture.h"

#include "Logger.h"
#include "tolvern_process.h"
#include "xml_capture.h"

#include <QDebug>
#include <QPointer>

tolvern_capture::tolvern_capture(const WMBusSettings_t *settings, xml_capture *store, QObject *parent, Logger *logger,
                                 bool autoKill, bool local)
    : QObject(parent), logger(logger), runner(new tolvern_process(this, logger, autoKill)), store(store)
{
    runner->setArgs(settings, {"-l"}, local);
    connect(runner, &tolvern_process::SendProcessOutput, this, &tolvern_capture::ReadOutPut);
}

// The runner, a child of the job, ends a capture still listening and waits for its thread when it goes.
tolvern_capture::~tolvern_capture() = default;

void tolvern_capture::stop()
{
    // Cut off before its store is replaced (a new capture, an opened file, the window's end): Tolvern goes on
    // printing what it hears until it has ended, and none of that may reach a store that is no longer its own.
    store = nullptr;
    if (runner)
        runner->Kill();
}

void tolvern_capture::ReadOutPut()
{
    if (runner)
        handleOutput(runner->readStdout());
}

void tolvern_capture::handleOutput(const QString &text)
{
    // Documents are cut from the raw text first: a frame split between two pieces, or several frames in
    // one piece with log lines between them, all arrive whole.
    const QList<MbusStream::Piece> pieces = stream.feed(text);
    int documents = 0;
    for (const MbusStream::Piece &piece : pieces)
        documents += piece.document ? 1 : 0;
    if (documents > 1)
    {
        qDebug() << "-----------------";
        qDebug() << "Multiples lines!!";
        qDebug() << "-----------------";
    }
    // The whole piece of output is stored before anyone hears of it. A receiver may process events while it
    // handles a frame (the filter does): the next piece of output is then handed over inside that handling,
    // and had this piece's later frames been waiting to be stored, that piece's frames would have gone in
    // front of them, and with later times.
    int stored = 0;
    for (const MbusStream::Piece &piece : pieces)
    {
        if (!piece.document)
        {
            if (!piece.text.simplified().isEmpty())
            {
                const QByteArray line = piece.text.toUtf8();
                GUI_LOG(logger, "tolvern_capture", "cli: %s", line.constData());
            }
            continue;
        }
        QString fragment = piece.text.simplified();
        // A document cut off by the start of the next can never be completed: were it held back in the
        // store, it would be put in front of a later fragment and spoil it.
        if (!fragment.contains(QLatin1String("</mbus>")))
        {
            const QByteArray broken = fragment.toUtf8();
            GUI_LOG(logger, "tolvern_capture", "xmlBOM.setContent failed : %s", broken.constData());
            continue;
        }
        if (store && store->AddFrame(fragment))
            ++stored;
    }
    QPointer<tolvern_capture> alive(this);
    for (int i = 0; i < stored && alive; ++i)
        emit ReceiveNewFrame(); // a receiver may end the capture
}
