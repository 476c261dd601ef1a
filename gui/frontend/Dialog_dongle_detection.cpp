/*
 * Searches for the modem by trying the configured ports one after another. Each try starts a
 * tolvern_info query on one port in mode "T" and arms a single-shot timer. An answer stops the
 * timer and enables OK; if the timer expires first, the query is retired and the next port is
 * tried. When the list runs out, NoPort is saved to the preferences, and OK after a found dongle
 * saves that port. Hiding or destroying the dialog stops the timer and retires the query.
 */
#include "Dialog_dongle_detection.h"

#include "Logger.h"
#include "WMBusSettings_t.h"
#include "tolvern_info.h"
#include "tolvern_process.h"
#include "xml_preferences.h"

#include <QDebug>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

Dialog_dongle_detection::Dialog_dongle_detection(QWidget *parent, Logger *logger)
    : QDialog(parent), logger(logger), ui(new Form), prefs(nullptr)
{
    // Keeps a name the caller has already given.
    if (objectName().isEmpty())
        setObjectName("Dialog_dongle_detection");
    resize(367, 193);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(tr("Dialog"));
    ui->buttonBox = new QDialogButtonBox(this);
    ui->buttonBox->setObjectName("buttonBox");
    ui->buttonBox->setGeometry(10, 140, 341, 32);
    ui->buttonBox->setOrientation(Qt::Horizontal);
    ui->buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ui->label_status = new QLabel(this);
    ui->label_status->setObjectName("label_status");
    ui->label_status->setGeometry(20, 10, 331, 20);
    ui->label_status->setAlignment(Qt::AlignCenter);
    ui->label_status->setText(tr("look for com port"));
    ui->label_waitlogo = new QLabel(this);
    ui->label_waitlogo->setObjectName("label_waitlogo");
    ui->label_waitlogo->setGeometry(150, 40, 75, 75);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This binds on_buttonBox_accepted through the object name "buttonBox", so that name must be
    // set first; OK then runs both accept and that slot.
    QMetaObject::connectSlotsByName(this);
    prefs = new xml_preferences;
}

Dialog_dongle_detection::~Dialog_dongle_detection()
{
    // Runs while prefs still exists; the query and timer are ended before the members go.
    stopTesting();
    delete prefs;
    delete ui;
}

void Dialog_dongle_detection::setOkEnabled(bool enabled)
{
    if (QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(enabled);
}

void Dialog_dongle_detection::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setOkEnabled(false);
    found = false;
    portIndex = 0;
    const QStringList ports = prefs->wmbus.getPortList();
    // With no ports, NoPort is tried once. Its timeout takes portIndex from 0 to 1, which is at
    // least the size 0, so "Dongle not found" follows.
    currentPort = ports.isEmpty() ? QString(PrefsWMBus::NoPort) : ports.first();
    ui->label_status->setText("Test port:" + currentPort);
    testPort();
}

// A closed dialog must not go on trying ports in the background.
void Dialog_dongle_detection::hideEvent(QHideEvent *event)
{
    stopTesting();
    QDialog::hideEvent(event);
}

void Dialog_dongle_detection::stopTesting()
{
    if (timer)
    {
        timer->stop();
        // deleteLater, because a timer may be stopped while its own delivery is still running.
        timer->deleteLater();
        timer = nullptr;
    }
    tolvern_process::retireAndClear(job);
}

void Dialog_dongle_detection::testPort()
{
    prefs->read();
    WMBusSettings_t settings;
    settings.port = currentPort;
    settings.mode = "T";
    settings.aes = QString();
    settings.templateDir = ".";
    job = new tolvern_info(&settings, this, logger, true);
    connect(job.data(), &tolvern_info::GetInfoDone, this, &Dialog_dongle_detection::UpdateDongleInfo);
    // testPort is called from DetectionTimeOut, inside the old timer's timeout, so the old timer
    // is freed later and not at once.
    if (timer)
        timer->deleteLater();
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &Dialog_dongle_detection::DetectionTimeOut);
    timer->start(PortTimeoutMs);
}

void Dialog_dongle_detection::UpdateDongleInfo(DongleInfo_t *info)
{
    // A failed query is ignored; the timer still runs and moves the search on to the next port.
    if (!info)
        return;
    // Stopping the timer keeps the search on the port that answered.
    if (timer)
        timer->stop();
    qDebug() << "GetInfoDone() sent!!";
    found = true;
    setOkEnabled(true);
    ui->label_status->setText("found dongle on port: " + currentPort);
    ui->label_waitlogo->clear();
}

void Dialog_dongle_detection::DetectionTimeOut()
{
    // The unanswered query on this port ends before the next port gets one of its own.
    tolvern_process::retireAndClear(job);
    ++portIndex;
    const QStringList ports = prefs->wmbus.getPortList();
    // With two ports, the first timeout sets portIndex to 1 and tries the second; the second
    // timeout sets it to 2, which equals the size, so the search ends.
    if (portIndex >= ports.size())
    {
        ui->label_status->setText("Dongle not found!!");
        // Enabled so the user can close the dialog after a failed search; found stays false, so
        // accepting saves nothing more.
        setOkEnabled(true);
        ui->label_waitlogo->clear();
        prefs->wmbus.setPort(PrefsWMBus::NoPort, false);
        prefs->save();
        return;
    }
    setOkEnabled(false);
    currentPort = ports.at(portIndex);
    ui->label_status->setText("Test port:" + currentPort);
    testPort();
}

void Dialog_dongle_detection::on_buttonBox_accepted()
{
    // Without a found dongle, only the NoPort saved by a failed search remains.
    if (!found)
        return;
    // Kept in a named variable so the bytes that constData points to stay alive during the log
    // call.
    const QByteArray port = currentPort.toUtf8();
    GUI_LOG(logger, "Dialog_dongle_detection", "choice: %s", port.constData());
    prefs->wmbus.setPort(currentPort, true);
    prefs->save();
}
