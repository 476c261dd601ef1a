/*
 * Test harness for the main window. FrameDoc::toXml and concentrator build frame documents as XML
 * text. WindowFixture replaces the global message-box and file-dialog handlers with lambdas that
 * record each request and answer it from its public fields. It writes the preferences once when
 * constructed, and when destroyed it drops the window before restoring the earlier handlers. The
 * free functions poll every 10 ms for the next modal dialog or popup menu, so a test arms them
 * before calling a slot that blocks in exec(); the rest find rows in the parameter and frame
 * trees.
 */
#include "WindowFixture.h"

#include "MainWindow.h"
#include "ui_MainWindow.h"
#include "xml_preferences.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

// Joins the parts in a fixed order: radio, header, records, an optional error, then raw. A
// negative time, rssi or accessNumber, or an empty error, leaves its part out. With the defaults
// there is no time, there is <rssi>141</rssi> and there is <AccessNumber>12</AccessNumber>. Empty
// records become one volume record, so each document holds at least one record.
QByteArray FrameDoc::toXml() const
{
    QByteArray text = "<mbus date=\"2026-01-02T10:00:00\"";
    if (time >= 0)
        text += " time=\"" + QByteArray::number(time) + "\"";
    text += ">\n";
    if (rssi >= 0)
        text += "    <radio>\n        <rssi>" + QByteArray::number(rssi) + "</rssi>\n    </radio>\n";
    text += "    <header>\n        <Id>" + id + "</Id>\n        <Manufacturer>" + manufacturer +
            "</Manufacturer>\n        <Medium>" + medium + "</Medium>\n";
    if (accessNumber >= 0)
        text += "        <AccessNumber>" + QByteArray::number(accessNumber) + "</AccessNumber>\n";
    text += "        <Status>00</Status>\n        <Signature>0500</Signature>\n        <Type>" + type +
            "</Type>\n    </header>\n";
    text += "    <records>\n" +
            (records.isEmpty() ? QByteArray("        <record type=\"inst\" unit=\"Volume (m m^3)\">42</record>\n")
                               : records) +
            "    </records>\n";
    if (!error.isEmpty())
        text += "    <error>" + error + "</error>\n";
    text += "    <raw>0C1342000000</raw>\n</mbus>\n";
    return text;
}

// Unlike FrameDoc, everything except the Id, Status, rssi and the one record's text is fixed, and
// the radio element is always written.
QByteArray concentrator(const QByteArray &id, const QByteArray &status, int rssi, const QByteArray &uid)
{
    return "<mbus date=\"2026-01-02T10:00:00\">\n    <radio>\n        <rssi>" + QByteArray::number(rssi) +
           "</rssi>\n    </radio>\n    <header>\n        <Id>" + id +
           "</Id>\n        <Manufacturer>ZVR</Manufacturer>\n        <Medium>Communication controller</Medium>\n"
           "        <Status>" +
           status +
           "</Status>\n        <Type>SND-NKE</Type>\n        <Tpl>\n            <Id>11223344</Id>\n"
           "            <Manufacturer>ZVR</Manufacturer>\n            <Medium>Water</Medium>\n        </Tpl>\n"
           "    </header>\n    <records>\n        <record unit=\"Reserved VIF extension\" vife=\"0x73\">" +
           uid + "</record>\n    </records>\n</mbus>\n";
}

WindowFixture::WindowFixture()
{
    // Each request is recorded first, then optionally shown for real, then counted. A SaveChanges
    // question gets saveAnswer, which may be Cancel. Every other kind gets Yes or No from
    // answerYes.
    previous = UserMessage::setHandler(
        [this](UserMessage::Kind kind, const QString &title, const QString &text)
        {
            messages << Message{kind, title, text};
            if (boxOpenMs > 0)
                runOpenBox();
            ++answeredBoxes;
            if (kind == UserMessage::Kind::SaveChanges)
                return saveAnswer;
            return answerYes ? UserMessage::Answer::Yes : UserMessage::Answer::No;
        });
    // Records the caption and directory, then pops the next queued path, or returns an empty
    // string when the queue is empty. The mode and the last argument are not used.
    previousFiles = FileChooser::setHandler(
        [this](FileChooser::Mode, const QString &caption, const QString &directory, const QString &)
        {
            fileCaptions << caption;
            fileDirectories << directory;
            return chosenFiles.isEmpty() ? QString() : chosenFiles.takeFirst();
        });
    // Writes the default preferences at once, so a window made without calling writePrefs still
    // reads the test templates.
    writePrefs([](xml_preferences &) {});
}

// Shows a real box in its own event loop, which the accept timer ends after boxOpenMs. The box is
// the context of both timers, so neither fires once it is gone. std::exchange empties whileBoxOpen
// as it is scheduled, so only the first box runs it.
void WindowFixture::runOpenBox()
{
    QMessageBox box;
    QTimer::singleShot(boxOpenMs, &box, &QMessageBox::accept);
    if (whileBoxOpen)
        QTimer::singleShot(0, &box, std::exchange(whileBoxOpen, {}));
    box.exec();
}

WindowFixture::~WindowFixture()
{
    // The window goes first, while this fixture's handlers are still installed, so anything it
    // asks during destruction reaches lambdas whose captured this is still alive.
    win.reset();
    UserMessage::setHandler(previous);
    FileChooser::setHandler(previousFiles);
}

QString WindowFixture::dataDir() const
{
    return FRONTEND_TEST_DATA;
}

QString WindowFixture::templatesDir() const
{
    return dataDir() + "/templates";
}

QString WindowFixture::prefsFile() const
{
    return testHome.prefsDir() + "/Prefs.xml";
}

QString WindowFixture::logText() const
{
    QFile file(testHome.prefsDir() + "/log.txt");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// Counts exact matches of the whole text, so a test must pass a message's full wording, trailing
// spaces included.
int WindowFixture::countMessages(const QString &text) const
{
    int count = 0;
    for (const Message &m : messages)
        count += m.text == text ? 1 : 0;
    return count;
}

void WindowFixture::writePrefs(const std::function<void(xml_preferences &)> &change)
{
    xml_preferences prefs;
    // The template directory is set before change runs, so a change can point it elsewhere.
    prefs.wmbus.setTemplate(templatesDir());
    // A port this machine has, so that no start-up asks for the detection unless a test wants it.
    const QStringList ports = prefs.wmbus.getPortList();
    // Index 1 is used only when there are at least two ports. With none or one, no port is set
    // here.
    if (ports.size() > 1)
        prefs.wmbus.setPort(ports.at(1), true);
    change(prefs);
    prefs.save();
}

MainWindow *WindowFixture::makeWindow()
{
    win = std::make_unique<MainWindow>();
    return win.get();
}

void WindowFixture::closeWindow()
{
    if (win)
        win->close();
}

void WindowFixture::leaveDialog(QWidget *dialog, const QString &how)
{
    // An unknown way fails the test with QFAIL, which returns from this function only; the caller
    // carries on.
    if (how == "Escape")
        QTest::keyClick(dialog, Qt::Key_Escape);
    else if (how == "close control")
    {
        QCloseEvent close;
        QApplication::sendEvent(dialog, &close);
    }
    else if (how == "main window closing")
        closeWindow();
    else
        QFAIL(qPrintable("no such way to close a dialog: " + how));
}

void underEventLoop(const std::function<void()> &body)
{
    QEventLoop loop;
    // The body is queued with zero delay so it runs inside loop.exec(). Quitting at its end makes
    // this call return right after the body.
    QTimer::singleShot(0, &loop,
                       [&]
                       {
                           body();
                           loop.quit();
                       });
    loop.exec();
}

void whenModalShown(const std::function<void(QWidget *)> &action, int timeoutMs)
{
    // The timer and clock live on the heap because this function returns long before the dialog
    // opens; the lambda owns them. The dialog's exec() loop is what runs the polls.
    auto *poll = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout,
                     [poll, clock, action, timeoutMs]()
                     {
                         QWidget *modal = QApplication::activeModalWidget();
                         if (modal && modal->isVisible())
                         {
                             // Inside the timer's own timeout slot it is stopped and deleted
                             // later, not at once. The action runs only after this clean-up, so a
                             // blocking action leaves no timer behind.
                             poll->stop();
                             poll->deleteLater();
                             delete clock;
                             action(modal);
                             return;
                         }
                         // If no dialog appears within timeoutMs (5000 by default), the poll ends
                         // quietly and action never runs.
                         if (clock->elapsed() > timeoutMs)
                         {
                             poll->stop();
                             poll->deleteLater();
                             delete clock;
                         }
                     });
    poll->start(10);
}

namespace
{
QAction *findEntry(QMenu *menu, const QString &text)
{
    // Searches depth-first in menu order. A submenu's own entry is never compared, only what it
    // holds. The first match wins, and nullptr means none.
    for (QAction *action : menu->actions())
    {
        if (action->menu())
        {
            if (QAction *inner = findEntry(action->menu(), text))
                return inner;
        }
        else if (action->text() == text)
            return action;
    }
    return nullptr;
}
} // namespace

void whenMenuShown(const QString &entry, QStringList *shown, int timeoutMs,
                   const std::function<void(QMenu *)> &whileOpen)
{
    auto *poll = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout,
                     [poll, clock, entry, shown, timeoutMs, whileOpen]()
                     {
                         // The clean-up runs once, either when a menu is there or when time is up.
                         // Only a found menu goes further.
                         auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                         const bool late = clock->elapsed() > timeoutMs;
                         if (!menu && !late)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         delete clock;
                         if (!menu)
                             return;
                         if (whileOpen)
                             whileOpen(menu);
                         if (shown)
                         {
                             for (QAction *action : menu->actions())
                                 *shown << (action->isSeparator() ? QString("|") : action->text());
                         }
                         QAction *action = findEntry(menu, entry);
                         // The menu closes before the entry is triggered, so the slot it starts
                         // runs with no popup open.
                         menu->close();
                         if (action)
                             action->trigger();
                     });
    poll->start(10);
}

QTreeWidgetItem *paramRow(MainWindow *window, const QString &code)
{
    // Only section children are searched, with the code in hidden column 1. The first match wins.
    QTreeWidget *tree = window->form()->treeWidget_Param;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
        {
            QTreeWidgetItem *row = tree->topLevelItem(i)->child(j);
            if (row->text(1) == code)
                return row;
        }
    }
    return nullptr;
}

void tick(MainWindow *window, const QString &code)
{
    // Column 9 holds the tick. The row is used unchecked, so the code must exist in the template
    // on show. The window treats this like a user's tick and may refuse it.
    paramRow(window, code)->setCheckState(9, Qt::Checked);
}

QTreeWidgetItem *rowOf(MainWindow *window, int number)
{
    QTreeWidget *tree = window->form()->treeWidget_FrameList;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
    {
        if (tree->topLevelItem(i)->text(0).toInt() == number)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

QList<int> listedNumbers(MainWindow *window)
{
    QTreeWidget *tree = window->form()->treeWidget_FrameList;
    QList<int> numbers;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        numbers << tree->topLevelItem(i)->text(0).toInt();
    // Sorted so tests can compare numbers whatever order the list shows them in.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
