#ifndef GUI_BACKEND_TOLVERN_CAPTURE_H
#define GUI_BACKEND_TOLVERN_CAPTURE_H

#include "MbusStream.h"
#include "WMBusSettings_t.h"
#include "tolvern_process.h"

#include <QObject>
#include <QPointer>

class Logger;
class xml_capture;

// The listen job: runs "Tolvern -l" and stores every frame it prints. Its creator starts the runner.
class tolvern_capture : public QObject
{
    Q_OBJECT
public:
    tolvern_capture(const WMBusSettings_t *settings, xml_capture *store, QObject *parent, Logger *logger, bool autoKill,
                    bool local);
    ~tolvern_capture() override;

    // The runner; it goes with the job.
    tolvern_process *process() const { return runner; }
    // Ends the run; nothing it prints from now on reaches the store.
    void stop();
    // Hands a piece of Tolvern's output to the job as if the runner had delivered it.
    void handleOutput(const QString &text);

signals:
    // Once for each stored frame; the frames of one piece of output are all stored before the first signal.
    void ReceiveNewFrame();

public slots:
    void ReadOutPut();

private:
    Logger *logger;
    QPointer<tolvern_process> runner;
    xml_capture *store;
    MbusStream stream;
};

#endif
