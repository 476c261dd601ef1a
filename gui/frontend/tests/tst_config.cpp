// The module-configuration page: parameter tree, configuration files, parameter access, information read.
#include "ConfigDocument.h"
#include "Dialog_DongleOperation.h"
#include "FakeTolvern.h"
#include "MainWindow.h"
#include "WindowFixture.h"
#include "ui_MainWindow.h"
#include "xml_preferences.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace
{
// Names come in the order CollectParams returns them, which the tests show is tree order, not tick
// order. With validate set, rows whose value fails are left out and each one raises its own box.
QStringList collectedNames(MainWindow *window, bool validate)
{
    QStringList names;
    for (const ConfigParam &param : window->CollectParams(validate))
        names << param.name;
    return names;
}

// Writes the parameters as elements in the given order, without escaping, so values here must not
// hold markup characters. Returning the path lets a call go straight into chosenFiles.
QString writeConfig(const QString &path, const QByteArray &id, const QList<QPair<QByteArray, QByteArray>> &params)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("<config id=\"" + id + "\" hlvtb_version=\"1.2\">\n");
    for (const auto &param : params)
        file.write("<" + param.first + ">" + param.second + "</" + param.first + ">\n");
    file.write("</config>\n");
    return path;
}

// One template item; the validation element is left out when empty.
QByteArray templateItem(const QByteArray &name, const QByteArray &vib, const QByteArray &section = "Radio",
                        const QByteArray &validation = QByteArray())
{
    // The name also serves as pretty name and description, and each item is read-write with one
    // fixed dib. Items therefore differ only in name, vib, section and the optional validation.
    return "<config><name>" + name + "</name><pretty_name>" + name + "</pretty_name><description>" + name +
           "</description><vib>" + vib + "</vib><dib>0x01</dib><access_right>rw</access_right>" +
           (validation.isEmpty() ? QByteArray() : "<validation>" + validation + "</validation>") + "<section>" +
           section + "</section></config>";
}

// A template directory of the test's own in the window's preferences.
QString useTemplates(WindowFixture &fixture, const QList<QPair<QByteArray, QByteArray>> &idsAndItems)
{
    // Writes one file per id, named <id>.xml, under the test home. The preferences then point at
    // that directory in place of the data directory's templates. Call it before makeWindow, since
    // only these types are offered then.
    const QString dir = fixture.home() + "/templates";
    QDir().mkpath(dir);
    for (const auto &entry : idsAndItems)
    {
        QFile file(dir + "/" + entry.first + ".xml");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("<template><id>" + entry.first + "</id><configs>" + entry.second + "</configs></template>");
    }
    fixture.writePrefs([dir](xml_preferences &prefs) { prefs.wmbus.setTemplate(dir); });
    return dir;
}

QStringList moduleTypes(MainWindow *window)
{
    QStringList types;
    for (int i = 0; i < window->form()->comboBox_ModuleType->count(); ++i)
        types << window->form()->comboBox_ModuleType->itemText(i);
    return types;
}

// The answer of a configuration read as Tolvern prints it.
QByteArray readAnswer(const QByteArray &records)
{
    // A fixed answer wrapped around the given records: the address line, then a document whose
    // module Id is d4c3b2a1, which a read shows as "Module Id: d4c3b2a1".
    return "Got address a1b2c3d4e5f60107\nReceived: <mbus date=\"2026-01-02T10:00:00\">\n"
           "    <header>\n        <Id>d4c3b2a1</Id>\n        <Type>RSP-UD</Type>\n    </header>\n"
           "    <records>\n" +
           records + "    </records>\n</mbus>\n";
}

// Presses the operation dialog's OK once it offers it, or Cancel when asked to.
void answerOperation(const QString &button, QString *status = nullptr)
{
    // Arms the watch before the caller opens the dialog. For OK it waits up to 5 s for the button
    // to be enabled. For any other button it waits up to 3 s for the activation label to leave its
    // prompt. Neither wait's result is checked, so the click happens even after a time-out. The
    // status is read before the click.
    whenModalShown(
        [button, status](QWidget *dialog)
        {
            auto *ok = dialog->findChild<QPushButton *>("pushButton_Ok");
            if (button == "pushButton_Ok")
                (void)QTest::qWaitFor([ok] { return ok->isEnabled(); }, 5000);
            else
                (void)QTest::qWaitFor(
                    [dialog] {
                        return dialog->findChild<QLabel *>("label_moduleActivation")->text() !=
                               "Please activate the module";
                    },
                    3000);
            if (status)
                *status = dialog->findChild<QLabel *>("label_moduleActivation")->text();
            dialog->findChild<QPushButton *>(button)->click();
        });
}
} // namespace

// Each slot builds its own fixture and window, so no state carries over between them. A _data slot
// feeds the slot of the same name one row at a time.
class ConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void treeShowsTemplateBySection();
    void doubleClickEditsOnlyWritableValues();
    void validation_data();
    void validation();
    void rejectedEditFallsBackToLastValue();
    void atMostTwelveTicked();
    void collectWithValidationLeavesOutBadRows();
    void typeChangeAsksToSaveChanges();
    void typeChangeSavesTheConfigurationLeft();
    void exitAsksAboutAnEditedConfiguration();
    void itemNamedTwiceInTemplate();
    void templateTextReadWhole();
    void saveAndOpenConfiguration();
    void openRefusesBadFiles();
    void openTicksAtMostTwelve();
    void storedConfigurationLoadedAtStartUp();
    void unwritableConfigurationIsReported();
    void readRefusedForWriteOnlyAndEmptyLists();
    void readFillsTreeFromAnswer();
    void readAgainAsksWithoutTheValuesShown();
    void writeSendsTickedValues();
    void writeIsAllOrNothing();
    void failedAccessShowsExitCodeAndFreesModem();
    void closingDialogEndsAccess();
    void informationReadDecodesAnswer();
    void informationReadCancelAndTimeOut();
    void informationReadLeftByWindowCloseEndsIt();
    void informationReadLeftAfterItsEnd_data();
    void informationReadLeftAfterItsEnd();
    void operationDialogNotRunTwiceAtOnce();
    void exitCodeBoxSaysWhy();
};

// Fixes the layout the other tests rely on: values in column 2, ticks in column 9, codes in hidden
// column 1. The first type of the test data is the one on show.
void ConfigTest::treeShowsTemplateBySection()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    QTreeWidget *tree = window->form()->treeWidget_Param;
    QCOMPARE(tree->columnCount(), 10);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("Radio"));
    // A section row has no code and shows two spaces in its value column.
    QCOMPARE(tree->topLevelItem(0)->text(2), QString("  "));
    QCOMPARE(tree->topLevelItem(0)->childCount(), 9);
    QCOMPARE(tree->topLevelItem(1)->childCount(), 5);
    for (int column : {1, 3, 4, 5, 6, 8})
        QVERIFY(tree->isColumnHidden(column));
    QTreeWidgetItem *period = paramRow(window, "send_period");
    // A writable row starts unticked and grey, with a placeholder in its value column. Read-only
    // rows get no placeholder, and their tool tip ends with the access.
    QCOMPARE(period->text(2), QString("Double click here to edit"));
    QCOMPARE(period->checkState(9), Qt::Unchecked);
    QCOMPARE(period->foreground(0).color(), QColor(Qt::gray));
    QCOMPARE(period->toolTip(9),
             QString("<p style='white-space:pre'>Seconds between two frames<br> Access: Read / Write"));
    QCOMPARE(paramRow(window, "firmware")->text(2), QString());
    QVERIFY(paramRow(window, "firmware")->toolTip(0).endsWith("Access: Read only"));
    QVERIFY(paramRow(window, "secret")->toolTip(0).endsWith("Access: Write only"));
    // An upper-case code is read-only for the page, but its tool tip names no access.
    QCOMPARE(paramRow(window, "uptime")->text(2), QString());
    QVERIFY(paramRow(window, "uptime")->toolTip(0).endsWith("Access: "));
    QVERIFY(!window->isConfigModified());
}

void ConfigTest::doubleClickEditsOnlyWritableValues()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    QTreeWidget *tree = window->form()->treeWidget_Param;
    // A double click on column 2 of a read-only row, a row with an upper-case code or a section
    // row leaves it unticked and not editable.
    for (QTreeWidgetItem *row : {paramRow(window, "firmware"), paramRow(window, "uptime"), tree->topLevelItem(0)})
    {
        window->on_treeWidget_Param_itemDoubleClicked(row, 2);
        QCOMPARE(row->checkState(9) == Qt::Checked, false);
        QVERIFY(!(row->flags() & Qt::ItemIsEditable));
    }
    // On a writable row the column matters: a double click on column 0 does nothing and leaves the
    // configuration unmodified.
    window->on_treeWidget_Param_itemDoubleClicked(paramRow(window, "send_period"), 0);
    QCOMPARE(paramRow(window, "send_period")->checkState(9), Qt::Unchecked);
    QVERIFY(!window->isConfigModified());

    QTreeWidgetItem *period = paramRow(window, "send_period");
    // Column 2 starts an edit: the placeholder goes, the row is ticked, turns black and becomes
    // editable, and the configuration counts as modified.
    window->on_treeWidget_Param_itemDoubleClicked(period, 2);
    QCOMPARE(period->text(2), QString());
    QCOMPARE(period->checkState(9), Qt::Checked);
    QCOMPARE(period->foreground(2).color(), QColor(Qt::black));
    QVERIFY(period->flags() & Qt::ItemIsEditable);
    QVERIFY(window->isConfigModified());
    // A read-only row can still be ticked, for reading.
    tick(window, "firmware");
    QCOMPARE(collectedNames(window, false), (QStringList{"send_period", "firmware"}));
}

// Columns: the value, the template's regex, min and max, the item's name, the expected result, and
// the single box's text (empty for none). The rows show that bounds apply only when both are given
// and are inclusive, so 10 and 20 pass for 10..20. A regex takes precedence over bounds and must
// match the whole value, so "300" fails [1-3].
void ConfigTest::validation_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("regex");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("message");
    QTest::newRow("no rule") << "abc"
                             << ""
                             << ""
                             << ""
                             << "" << true << "";
    QTest::newRow("only a minimum") << "abc"
                                    << ""
                                    << "1"
                                    << ""
                                    << "" << true << "";
    QTest::newRow("at the minimum") << "10"
                                    << ""
                                    << "10"
                                    << "20"
                                    << "" << true << "";
    QTest::newRow("at the maximum") << "20"
                                    << ""
                                    << "10"
                                    << "20"
                                    << "" << true << "";
    // A non-empty name adds a second line naming the item, as in "( Period )".
    QTest::newRow("above") << "21"
                           << ""
                           << "10"
                           << "20"
                           << "Period" << false << "Invalide Value (min:10 max:20)\n ( Period )";
    QTest::newRow("letters after digits") << "12ab"
                                          << ""
                                          << "10"
                                          << "20"
                                          << "" << false << "The value must be a number!";
    // A bound that is not a number fails the value without any box.
    QTest::newRow("bound no number") << "12"
                                     << ""
                                     << "x"
                                     << "20"
                                     << "" << false << "";
    QTest::newRow("regex beats bounds") << "7"
                                        << "[0-9]"
                                        << "50"
                                        << "60"
                                        << "" << true << "";
    QTest::newRow("regex matches only a part") << "ab7"
                                               << "[0-9]"
                                               << ""
                                               << ""
                                               << "" << false << "Invalide Value ([0-9])";
    QTest::newRow("mode 300") << "300"
                              << "[1-3]"
                              << ""
                              << ""
                              << "Radio mode" << false << "Invalide Value ([1-3])\n ( Radio mode )";
    QTest::newRow("mode 3") << "3"
                            << "[1-3]"
                            << ""
                            << ""
                            << "" << true << "";
    QTest::newRow("key of 33 digits") << "00112233445566778899aabbccddeeff0"
                                      << "[0-9A-Fa-f]{32}"
                                      << ""
                                      << ""
                                      << "AES key" << false << "Invalide Value ([0-9A-Fa-f]{32})\n ( AES key )";
    QTest::newRow("key of 32 digits") << "00112233445566778899aabbccddeeff"
                                      << "[0-9A-Fa-f]{32}"
                                      << ""
                                      << ""
                                      << "" << true << "";
    // The anchored 32-digit hex pattern gets its own wording. An unanchored pattern is quoted in
    // the text instead, as the 33-digit row before shows.
    QTest::newRow("anchored key of 33 digits")
        << "00112233445566778899aabbccddeeff0"
        << "^[0-9a-fA-F]{32}$"
        << ""
        << ""
        << "" << false << "Invalide Value: hexadecimal format needed (32 characters)";
    QTest::newRow("alternatives") << "12"
                                  << "1|12"
                                  << ""
                                  << ""
                                  << "" << true << "";
    QTest::newRow("hex key") << "123"
                             << "^[0-9a-fA-F]{32}$"
                             << ""
                             << ""
                             << "" << false << "Invalide Value: hexadecimal format needed (32 characters)";
    QTest::newRow("other pattern") << "x"
                                   << "^[0-9]+$"
                                   << ""
                                   << ""
                                   << "Mode" << false << "Invalide Value (^[0-9]+$)\n ( Mode )";
}

// Boxes from start-up are cleared, so only ValidateValue's own box is counted. An empty expected
// message means no box at all.
void ConfigTest::validation()
{
    QFETCH(QString, value);
    QFETCH(QString, regex);
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(QString, message);
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    fixture.messages.clear();
    QCOMPARE(window->ValidateValue(value, regex, min, max, name), valid);
    if (message.isEmpty())
        QVERIFY(fixture.messages.isEmpty());
    else
    {
        QCOMPARE(fixture.messages.size(), 1);
        QCOMPARE(fixture.messages.first().title, QString("Error"));
        QCOMPARE(fixture.messages.first().text, message);
    }
}

void ConfigTest::rejectedEditFallsBackToLastValue()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    QTreeWidgetItem *period = paramRow(window, "send_period");
    // A setText right after a double click stands for the editor's commit, which is validated. 5
    // is below the minimum of 10, so the value falls back to the last good one, still empty, and
    // the row stays ticked.
    window->on_treeWidget_Param_itemDoubleClicked(period, 2);
    period->setText(2, "5"); // the editor's commit
    QCOMPARE(period->text(2), QString());
    QCOMPARE(period->checkState(9), Qt::Checked);
    QCOMPARE(fixture.countMessages("Invalide Value (min:10 max:86400)"), 1);
    window->on_treeWidget_Param_itemDoubleClicked(period, 2);
    // 60 passes and becomes the last value in column 3, so the next rejected edit, 7, falls back
    // to 60.
    period->setText(2, "60");
    QCOMPARE(period->text(3), QString("60"));
    window->on_treeWidget_Param_itemDoubleClicked(period, 2);
    period->setText(2, "7");
    QCOMPARE(period->text(2), QString("60"));
    // Program changes are not validated.
    period->setText(2, "7");
    QCOMPARE(period->text(2), QString("7"));
}

void ConfigTest::atMostTwelveTicked()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    // Thirteen codes, one more than twelve. The thirteenth tick is refused with one box, and that
    // row goes back to unticked and grey.
    const QStringList codes{"send_period", "aes_key", "firmware", "bus_address", "uptime",  "battery", "vendor",
                            "secret",      "mode",    "index_1",  "index_2",     "index_3", "index_4"};
    for (const QString &code : codes)
        tick(window, code);
    QCOMPARE(window->CollectParams(false).size(), 12);
    QCOMPARE(fixture.countMessages("Too many items"), 1);
    QTreeWidgetItem *last = paramRow(window, "index_4");
    QCOMPARE(last->checkState(9), Qt::Unchecked);
    QCOMPARE(last->foreground(0).color(), QColor(Qt::gray));
    // Ticking clears the placeholder.
    QCOMPARE(paramRow(window, "index_1")->text(2), QString());
}

void ConfigTest::collectWithValidationLeavesOutBadRows()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    // Ticked in the order index_2, send_period, aes_key, yet collected in tree order.
    tick(window, "index_2");
    tick(window, "send_period");
    tick(window, "aes_key");
    // 3 is below send_period's minimum of 10. Only a collect with validation leaves it out, and
    // its box names the row by pretty name.
    paramRow(window, "send_period")->setText(2, "3");
    paramRow(window, "aes_key")->setText(2, "00112233445566778899aabbccddeeff");
    QCOMPARE(collectedNames(window, false), (QStringList{"send_period", "aes_key", "index_2"}));
    QCOMPARE(collectedNames(window, true), (QStringList{"aes_key", "index_2"}));
    QCOMPARE(fixture.countMessages("Invalide Value (min:10 max:86400)\n ( Send period )"), 1);
    // Without validation, the bad value is collected as it stands, along with its pretty name and
    // access right.
    const ConfigParam first = window->CollectParams(false).first();
    QCOMPARE(first.pretty_name, QString("Send period"));
    QCOMPARE(first.value, QString("3"));
    QCOMPARE(first.access_right, QString("rw"));
}

void ConfigTest::typeChangeAsksToSaveChanges()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    QComboBox *types = window->form()->comboBox_ModuleType;
    // New plus a tick make the configuration modified, so each type change below first asks
    // whether to save.
    window->on_actionNew_config_triggered();
    tick(window, "index_1");

    fixture.saveAnswer = UserMessage::Answer::Cancel;
    types->setCurrentIndex(1);
    // Cancel puts the combo back on index 0 and leaves the tree, tick included, untouched.
    QCOMPARE(types->currentIndex(), 0);
    QVERIFY(paramRow(window, "index_1"));
    QCOMPARE(paramRow(window, "index_1")->checkState(9), Qt::Checked);
    QCOMPARE(fixture.messages.last().kind, UserMessage::Kind::SaveChanges);
    QCOMPARE(fixture.messages.last().text, QString("The configuration has been modified."));
    QCOMPARE(fixture.messages.last().title, QString("Do you want to save your changes?"));

    // Yes without a file runs Save as; cancelling its dialog keeps the configuration and its type.
    fixture.saveAnswer = UserMessage::Answer::Yes;
    types->setCurrentIndex(1);
    // chosenFiles is empty here, so the Save as dialog that Yes starts counts as cancelled.
    QCOMPARE(fixture.fileCaptions.last(), QString("Save configuration file"));
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(paramRow(window, "index_1")->checkState(9), Qt::Checked);
    QVERIFY(window->isConfigModified());

    // No drops it.
    fixture.saveAnswer = UserMessage::Answer::No;
    types->setCurrentIndex(1);
    // The second type's first section has two rows, so this count shows its tree was built.
    QCOMPARE(window->form()->treeWidget_Param->topLevelItem(0)->childCount(), 2);
    QVERIFY(!window->isConfigModified());
    // Unchanged: no question.
    const int asked = fixture.messages.size();
    // Switching back with nothing changed asks nothing.
    types->setCurrentIndex(0);
    QCOMPARE(fixture.messages.size(), asked);
}

// Yes saves what is being left, under its own template's id, before the next type's tree is built.
void ConfigTest::typeChangeSavesTheConfigurationLeft()
{
    WindowFixture fixture;
    const QString meter =
        writeConfig(fixture.home() + "/meter.xml", "gui_meter_01", {{"send_period", "60"}, {"index_1", "5"}});
    // meter.xml is named in the preferences, so it is loaded when the window is built.
    fixture.writePrefs([meter](xml_preferences &prefs) { prefs.gui.setConfigFile(meter); });
    MainWindow *window = fixture.makeWindow();
    QComboBox *types = window->form()->comboBox_ModuleType;
    QTabWidget *pages = window->form()->tabWidget_ModuleConf;
    QTreeWidgetItem *period = paramRow(window, "send_period");
    // A double click followed by setText stands for a user's edit, so the save question comes on
    // the type change.
    window->on_treeWidget_Param_itemDoubleClicked(period, 2);
    period->setText(2, "900");
    fixture.saveAnswer = UserMessage::Answer::Yes;
    types->setCurrentIndex(1);
    // The file is rewritten under its own id, holding the edited value and the kept one in tree
    // order, indented with tabs.
    const ConfigDocument saved(meter);
    QCOMPARE(saved.getId(), QString("gui_meter_01"));
    QCOMPARE(saved.toXml(),
             QString("<config id=\"gui_meter_01\" hlvtb_version=\"1.2\">\n\t<send_period>900</send_period>\n"
                     "\t<index_1>5</index_1>\n</config>\n"));
    QCOMPARE(types->currentText(), QString("gui_sensor_01"));
    QVERIFY(!paramRow(window, "index_1"));

    // The file belongs to the type left: no file on show, and Save asks for one.
    QCOMPARE(pages->tabText(1), QString("Parameters"));
    QCOMPARE(window->preferences()->gui.getConfigFile(), QString());
    // Each file dialog records a caption, so the count shows that Save asked for a path.
    const int dialogs = fixture.fileCaptions.size();
    window->on_actionSave_config_triggered();
    QCOMPARE(fixture.fileCaptions.size(), dialogs + 1);

    // After New, Yes goes through Save as: the new file is of the type left too.
    window->on_actionNew_config_triggered();
    tick(window, "mode");
    paramRow(window, "mode")->setText(2, "7");
    const QString fresh = fixture.home() + "/fresh.xml";
    // After New the configuration has no file, so Yes starts Save as, and this queued path answers
    // it.
    fixture.chosenFiles << fresh;
    types->setCurrentIndex(0);
    const ConfigDocument written(fresh);
    // The new file carries the id of the sensor type being left, not that of the meter type being
    // switched to.
    QCOMPARE(written.getId(), QString("gui_sensor_01"));
    QCOMPARE(written.getParams().size(), 1);
    QCOMPARE(written.getParams().at(0).name, QString("mode"));
    QCOMPARE(written.getParams().at(0).value, QString("7"));
    QCOMPARE(types->currentText(), QString("gui_meter_01"));
    QCOMPARE(pages->tabText(1), QString("Parameters"));
    QVERIFY(!window->isConfigModified());
}

void ConfigTest::exitAsksAboutAnEditedConfiguration()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    // Shown so that isVisible tells whether an exit went through.
    window->show();
    QTreeWidgetItem *index = paramRow(window, "index_1");
    window->on_treeWidget_Param_itemDoubleClicked(index, 2);
    index->setText(2, "5");

    // Cancel keeps the window open.
    fixture.saveAnswer = UserMessage::Answer::Cancel;
    window->on_actionExit_triggered();
    QVERIFY(window->isVisible());
    QCOMPARE(fixture.messages.last().kind, UserMessage::Kind::SaveChanges);
    QCOMPARE(fixture.messages.last().text, QString("The configuration has been modified."));
    QCOMPARE(fixture.messages.last().title, QString("Do you want to save your changes?"));

    // Yes with a cancelled Save as: nothing saved, the window stays.
    fixture.saveAnswer = UserMessage::Answer::Yes;
    window->on_actionExit_triggered();
    QVERIFY(window->isVisible());

    // The window's own close button asks the same; Yes saves, then the window goes.
    const QString path = fixture.home() + "/left.xml";
    // This path answers the Save as, so the close goes through and the edited 5 lands in the file.
    fixture.chosenFiles << path;
    window->close();
    QVERIFY(!window->isVisible());
    QCOMPARE(ConfigDocument(path).getParams().at(0).value, QString("5"));

    // No drops the edits.
    WindowFixture other;
    MainWindow *second = other.makeWindow();
    second->show();
    // New alone counts as modified, so the question still comes, and No then closes without any
    // file dialog.
    second->on_actionNew_config_triggered();
    other.saveAnswer = UserMessage::Answer::No;
    second->on_actionExit_triggered();
    QVERIFY(!second->isVisible());
    QCOMPARE(other.countMessages("The configuration has been modified."), 1);
    QVERIFY(other.fileCaptions.isEmpty());
}

// Tolvern finds an item by its name: a template that gives one name twice is reported when it is read, and
// only one row of that name is ticked at a time.
void ConfigTest::itemNamedTwiceInTemplate()
{
    WindowFixture fixture;
    const QString dir =
        useTemplates(fixture, {{"gui_twice_01", templateItem("mode", "0xFF0E") + templateItem("power", "0xFF3B") +
                                                    templateItem("mode", "0xFF0F", "Extra")}});
    // The fake fails with exit code 1. Building the window already runs it here, and the output
    // turns into a log line and the status label, both naming the template file.
    FakeTolvern fake(fixture.home());
    fake.outArgument("Tolv_Main.cpp:119 Request failed: Config item mode is named twice in ", "-r")
        .exitCode(1)
        .install();
    MainWindow *window = fixture.makeWindow();
    const QString problem = "Config item mode is named twice in " + dir + "/gui_twice_01.xml";
    QVERIFY(fixture.logText().contains(problem));
    QCOMPARE(window->form()->label_StatuParameters->text(), problem);

    QTreeWidget *tree = window->form()->treeWidget_Param;
    QTreeWidgetItem *first = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem *second = tree->topLevelItem(1)->child(0);
    // Ticking the second row of the same name is refused with one box, so a collect yields mode
    // only once.
    first->setCheckState(9, Qt::Checked);
    second->setCheckState(9, Qt::Checked);
    QCOMPARE(fixture.countMessages(problem + "\nOnly one of its rows can be ticked"), 1);
    QCOMPARE(second->checkState(9), Qt::Unchecked);
    QCOMPARE(collectedNames(window, false), QStringList{"mode"});

    // A file that names it ticks the first row only.
    fixture.chosenFiles << writeConfig(fixture.home() + "/twice.xml", "gui_twice_01", {{"mode", "2"}});
    // Opening a file that names mode ticks and fills only the first row, with no new box.
    window->on_actionOpen_Config_triggered();
    QCOMPARE(first->checkState(9), Qt::Checked);
    QCOMPARE(first->text(2), QString("2"));
    QCOMPARE(second->checkState(9), Qt::Unchecked);
    QCOMPARE(fixture.countMessages(problem + "\nOnly one of its rows can be ticked"), 1);

    // What Tolvern says about the request does not name the page's temporary file.
    whenModalShown([](QWidget *dialog) { (void)QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000); });
    // The dialog closes itself when the run fails; the watch only waits for that.
    window->on_pushButton_ReadParam_clicked();
    // The box quotes the output line without its source-location prefix.
    QCOMPARE(fixture.countMessages(" Error while executing tolvern command:\n error code = 1\n"
                                   " Request failed: Config item mode is named twice in the request"),
             1);
}

// Template fields are read as Tolvern reads them: text and character data joined. A template that Tolvern
// refuses for what else a sent field holds is left out, with a log line.
void ConfigTest::templateTextReadWhole()
{
    WindowFixture fixture;
    // Two templates. The first splits vib and a max into text plus CDATA. The second puts a
    // comment beside vib's text, which leaves that type out.
    useTemplates(fixture, {{"gui_split_01",
                            templateItem("period", "0xFF<![CDATA[3A]]>") +
                                templateItem("level", "0xFF3B", "Radio", "<min>0</min><max>2<![CDATA[55]]></max>")},
                           {"gui_vib_comment_01", templateItem("period", "0xFF3A<!-- was 0xFF3B -->")}});
    FakeTolvern fake(fixture.home());
    fake.out(readAnswer("        <record unit=\"Vendor specific VIF extension\" vife=\"0x3a\">77</record>\n"))
        .runUntilKilled()
        .install();
    MainWindow *window = fixture.makeWindow();
    QCOMPARE(moduleTypes(window), QStringList{"gui_split_01"});
    QVERIFY(fixture.logText().contains("gui_vib_comment_01.xml, item period: vib holds a comment besides its text"));
    // The joined parts: vib "0xFF" and "3A" read as 0xFF3A in column 8, and max "2" and "55" as
    // 255 in column 6.
    QCOMPARE(paramRow(window, "period")->text(8), QString("0xFF3A"));
    QCOMPARE(paramRow(window, "level")->text(6), QString("255"));

    tick(window, "period");
    answerOperation("pushButton_Ok");
    // The answer's record with vife 0x3a lands in the row whose vib ends in 3A.
    window->on_pushButton_ReadParam_clicked();
    QCOMPARE(paramRow(window, "period")->text(2), QString("77"));
}

void ConfigTest::saveAndOpenConfiguration()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    tick(window, "send_period");
    paramRow(window, "send_period")->setText(2, "600");
    tick(window, "index_3");
    // A value holding a markup character survives the save and is read back unchanged.
    paramRow(window, "index_3")->setText(2, "a<b");
    const QString path = fixture.home() + "/module.xml";
    fixture.chosenFiles << path;
    window->on_actionSave_config_triggered(); // no file yet: Save as
    // After saving, the tab names the file and the preferences keep its path.
    QCOMPARE(window->form()->tabWidget_ModuleConf->tabText(1), QString("Parameters (module.xml)"));
    QCOMPARE(window->preferences()->gui.getConfigFile(), path);
    const ConfigDocument saved(path);
    QCOMPARE(saved.getId(), QString("gui_meter_01"));
    QCOMPARE(saved.getParams().size(), 2);
    QCOMPARE(saved.getParams().at(1).value, QString("a<b"));

    // New forgets the file and every tick, yet the configuration counts as modified.
    window->on_actionNew_config_triggered();
    QCOMPARE(window->form()->tabWidget_ModuleConf->tabText(1), QString("Parameters"));
    QCOMPARE(window->preferences()->gui.getConfigFile(), QString());
    QVERIFY(window->CollectParams(false).isEmpty());
    QVERIFY(window->isConfigModified());

    // Opening a file of the type on show asks nothing and fills values, last values and ticks.
    fixture.chosenFiles << writeConfig(fixture.home() + "/other.xml", "gui_meter_01",
                                       {{"index_3", "17"}, {"unknown", "1"}, {"send_period", "60"}});
    // The file lists index_3 first and also holds an item the template lacks. The unknown item is
    // skipped, and the ticks come out in tree order.
    const int asked = fixture.messages.size();
    window->on_actionOpen_Config_triggered();
    QCOMPARE(fixture.messages.size(), asked);
    QCOMPARE(collectedNames(window, false), (QStringList{"send_period", "index_3"}));
    QCOMPARE(paramRow(window, "index_3")->text(3), QString("17"));
    QVERIFY(window->form()->treeWidget_Param->topLevelItem(1)->isExpanded());
    // The opened file becomes the one Save writes, and the configuration is unmodified again.
    QCOMPARE(window->preferences()->gui.getConfigFile(), fixture.home() + "/other.xml");
    QVERIFY(!window->isConfigModified());

    // Save writes back to the file in use.
    paramRow(window, "index_3")->setText(2, "18");
    window->on_actionSave_config_triggered();
    // at(1) is index_3: the saved file follows tree order, after send_period.
    QCOMPARE(ConfigDocument(fixture.home() + "/other.xml").getParams().at(1).value, QString("18"));
}

void ConfigTest::openRefusesBadFiles()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    tick(window, "index_1");
    // Saving with nothing ticked gives a file without parameters, which cannot be opened again.
    paramRow(window, "index_1")->setCheckState(9, Qt::Unchecked);
    // Save as writes empty.xml with no parameters at all.
    fixture.chosenFiles << fixture.home() + "/empty.xml";
    window->on_actionSave_config_as_triggered();
    tick(window, "index_1");
    // Neither refused open may change the recorded file or the ticks.
    const QString previous = window->preferences()->gui.getConfigFile();
    fixture.chosenFiles << fixture.home() + "/empty.xml";
    window->on_actionOpen_Config_triggered();
    // Exact text, trailing space included.
    QCOMPARE(fixture.countMessages("Invalide file format "), 1);
    fixture.chosenFiles << writeConfig(fixture.home() + "/foreign.xml", "other_type", {{"index_1", "1"}});
    window->on_actionOpen_Config_triggered();
    QCOMPARE(fixture.countMessages("Template Id not found:other_type"), 1);
    QCOMPARE(paramRow(window, "index_1")->checkState(9), Qt::Checked);
    QCOMPARE(window->preferences()->gui.getConfigFile(), previous);
}

void ConfigTest::openTicksAtMostTwelve()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    // Fourteen codes, each set to 1, are two past twelve, so there are two "Too many items" boxes,
    // one for each refused row.
    QList<QPair<QByteArray, QByteArray>> params;
    for (const char *code : {"send_period", "aes_key", "firmware", "bus_address", "uptime", "battery", "vendor",
                             "secret", "mode", "index_1", "index_2", "index_3", "index_4", "index_5"})
        params << qMakePair(QByteArray(code), QByteArray("1"));
    fixture.chosenFiles << writeConfig(fixture.home() + "/many.xml", "gui_meter_01", params);
    window->on_actionOpen_Config_triggered();
    QCOMPARE(window->CollectParams(false).size(), 12);
    QCOMPARE(fixture.countMessages("Too many items"), 2);
    // A refused row still gets its value from the file, just not its tick.
    QCOMPARE(paramRow(window, "index_5")->text(2), QString("1"));
}

void ConfigTest::storedConfigurationLoadedAtStartUp()
{
    WindowFixture fixture;
    // The path in the preferences is loaded at start-up and named in the tab title.
    const QString first = writeConfig(fixture.home() + "/first.xml", "gui_meter_01", {{"index_2", "5"}});
    fixture.writePrefs([first](xml_preferences &prefs) { prefs.gui.setConfigFile(first); });
    MainWindow *window = fixture.makeWindow();
    QCOMPARE(paramRow(window, "index_2")->text(2), QString("5"));
    QCOMPARE(window->preferences()->gui.getConfigFile(), first);
    QCOMPARE(window->form()->tabWidget_ModuleConf->tabText(1), QString("Parameters (first.xml)"));

    // Of another type: loaded, but the type change of the load forgets the file.
    WindowFixture second;
    const QString other = writeConfig(second.home() + "/second.xml", "gui_sensor_01", {{"mode", "3"}});
    second.writePrefs([other](xml_preferences &prefs) { prefs.gui.setConfigFile(other); });
    MainWindow *again = second.makeWindow();
    // A file of the second type switches the combo to that type while it loads.
    QCOMPARE(again->form()->comboBox_ModuleType->currentText(), QString("gui_sensor_01"));
    QCOMPARE(paramRow(again, "mode")->text(2), QString("3"));
    // The file on show stays the one Save writes, through the type change of the load.
    QCOMPARE(again->preferences()->gui.getConfigFile(), other);
    QCOMPARE(again->form()->tabWidget_ModuleConf->tabText(1), QString("Parameters (second.xml)"));

    // A file gone since: the box, and the path stays.
    WindowFixture third;
    const QString gone = third.home() + "/gone.xml";
    // A recorded path whose file does not exist gives the format box at start-up, but the path
    // stays recorded.
    third.writePrefs([gone](xml_preferences &prefs) { prefs.gui.setConfigFile(gone); });
    MainWindow *last = third.makeWindow();
    QCOMPARE(third.countMessages("Invalide file format "), 1);
    QCOMPARE(last->preferences()->gui.getConfigFile(), gone);
}

void ConfigTest::unwritableConfigurationIsReported()
{
    WindowFixture fixture;
    MainWindow *window = fixture.makeWindow();
    window->on_actionNew_config_triggered();
    tick(window, "index_1");
    // The directory does not exist, so the write fails. Nothing else may change: the configuration
    // stays modified, no file is recorded, and the tab title stays plain.
    const QString bad = fixture.home() + "/missing-dir/module.xml";
    fixture.chosenFiles << bad;
    window->on_actionSave_config_as_triggered();
    QCOMPARE(fixture.countMessages("Unable to write the configuration file: " + bad), 1);
    QVERIFY(window->isConfigModified());
    QCOMPARE(window->preferences()->gui.getConfigFile(), QString());
    QCOMPARE(window->form()->tabWidget_ModuleConf->tabText(1), QString("Parameters"));
}

void ConfigTest::readRefusedForWriteOnlyAndEmptyLists()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    // The fake would run until killed. The absent argument file at the end shows that no access
    // was started.
    fake.runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    // With nothing ticked, the read is refused with a box and a log line.
    window->on_pushButton_ReadParam_clicked();
    QCOMPARE(fixture.countMessages("Config parameters list is empty"), 1);
    QVERIFY(fixture.logText().contains("config parameters list is empty"));
    tick(window, "secret");
    tick(window, "firmware");
    // secret is write-only and firmware read-only. Each is refused for the access it lacks, and
    // the box names it by pretty name.
    window->on_pushButton_ReadParam_clicked();
    QCOMPARE(fixture.countMessages("Access for param Secret is write only"), 1);
    window->on_pushButton_WriteParam_clicked();
    QCOMPARE(fixture.countMessages("Access for param Firmware is read only"), 1);
    QVERIFY(!window->isBusy());
    QVERIFY(!window->currentConfigJob());
    QVERIFY(!QFile::exists(fake.argsFile()));
}

void ConfigTest::readFillsTreeFromAnswer()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    fake.out(readAnswer("        <record unit=\"Firmware version\">258</record>\n"
                        "        <record unit=\"Vendor specific VIF extension\" vife=\"0x2a\">77</record>\n"
                        "        <record unit=\"Bus Address\">255</record>\n"
                        "        <record unit=\"On time (seconds)\">-5</record>\n"
                        "        <record unit=\"Vendor specific VIF extension m V\" vife=\"0x46\">0042</record>\n"))
        .runUntilKilled()
        .install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "firmware");
    QString status;
    // Arms OK before the read. The read blocks in the dialog until the watch clicks, and status is
    // the activation label's text at that moment.
    answerOperation("pushButton_Ok", &status);
    window->on_pushButton_ReadParam_clicked();
    QCOMPARE(status, QString("succes"));
    const QStringList args = fake.recordedArgs();
    // The request is a read, and --id is followed by the id of the type on show.
    QVERIFY(args.contains("-r"));
    QCOMPARE(args.at(args.indexOf("--id") + 1), QString("gui_meter_01"));
    QCOMPARE(window->form()->label_StatuParameters->text(), QString("Module Id: d4c3b2a1"));
    // The raw 258 shows as 1.2, both in the value column and the last-value column.
    QCOMPARE(paramRow(window, "firmware")->text(2), QString("1.2"));
    QCOMPARE(paramRow(window, "firmware")->text(3), QString("1.2"));
    QCOMPARE(paramRow(window, "vendor")->text(2), QString("77")); // filled although not ticked
    // 255 shows in hex as ff, and the battery's 0042 shows without its leading zeros.
    QCOMPARE(paramRow(window, "bus_address")->text(2), QString("ff"));
    // The module holds FB FF FF FF: four bytes, read unsigned as the template writes them.
    QCOMPARE(paramRow(window, "uptime")->text(2), QString("4294967291"));
    QCOMPARE(paramRow(window, "battery")->text(2), QString("42"));
    // There is no record for index_1, so it keeps its placeholder.
    QCOMPARE(paramRow(window, "index_1")->text(2), QString("Double click here to edit"));
    QVERIFY(!window->isBusy());
    QVERIFY(!window->isConfigModified());
    // The job may still exist when the read returns, so QTRY_VERIFY retries until it is gone.
    QTRY_VERIFY(!window->currentConfigJob());
}

void ConfigTest::readAgainAsksWithoutTheValuesShown()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    fake.runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "firmware");
    tick(window, "bus_address");
    // What a first read showed: no number Tolvern could encode.
    paramRow(window, "firmware")->setText(2, "1.2");
    paramRow(window, "bus_address")->setText(2, "ff");
    QByteArray request;
    // Waits until the fake has seen -r, reads the request file named after it, then cancels. The
    // captured request must name both items but carry none of the values on show.
    whenModalShown(
        [&fake, &request](QWidget *dialog)
        {
            (void)QTest::qWaitFor([&fake] { return fake.recordedArgs().contains("-r"); }, 5000);
            const QStringList args = fake.recordedArgs();
            QFile file(args.value(args.indexOf("-r") + 1));
            if (file.open(QIODevice::ReadOnly))
                request = file.readAll();
            dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
        });
    window->on_pushButton_ReadParam_clicked();
    QVERIFY2(request.contains("firmware") && request.contains("bus_address"), request.constData());
    QVERIFY2(!request.contains(">1.2<") && !request.contains(">ff<"), request.constData());
    QTRY_VERIFY(!window->currentConfigJob());
}

void ConfigTest::writeSendsTickedValues()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    fake.out("Got address a1b2c3d4e5f60107\nResponse ok\n").runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "send_period");
    paramRow(window, "send_period")->setText(2, "900");
    QString status;
    answerOperation("pushButton_Ok", &status);
    window->on_pushButton_WriteParam_clicked();
    QCOMPARE(status, QString("succes"));
    QVERIFY(fixture.messages.isEmpty());
    const QStringList args = fake.recordedArgs();
    // The path after -w is the request file; the retry below waits for it to be removed.
    const QString request = args.at(args.indexOf("-w") + 1);
    QVERIFY(request.contains("HalvexZuroRur_config_"));
    // A successful write clears the status label and raises no box.
    QCOMPARE(window->form()->label_StatuParameters->text(), QString());
    QVERIFY(!window->isBusy());
    // The request file goes with the access.
    QTRY_VERIFY(!QFile::exists(request));
}

// One invalid value of three: its box, and nothing runs. A read of the same rows is not checked.
void ConfigTest::writeIsAllOrNothing()
{
    WindowFixture fixture;
    FakeTolvern fake(fixture.home());
    fake.runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    // Only aes_key fails, since "bad" is not 32 hex digits; 900 and 5 both pass.
    const QList<QPair<QString, QString>> values{{"send_period", "900"}, {"aes_key", "bad"}, {"index_1", "5"}};
    for (const auto &value : values)
    {
        tick(window, value.first);
        paramRow(window, value.first)->setText(2, value.second);
    }
    // The operation dialog, should it run, is cancelled once Tolvern has its arguments; it must not run for
    // the write, only for the read.
    auto seen = std::make_shared<QStringList>();
    whenModalShown(
        [fake, seen](QWidget *dialog)
        {
            (void)QTest::qWaitFor(
                [&fake] { return fake.recordedArgs().contains("-r") || fake.recordedArgs().contains("-w"); }, 5000);
            *seen = fake.recordedArgs();
            dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
        });
    window->on_pushButton_WriteParam_clicked();
    // The refused write raises exactly one box and leaves no argument file, no job, no
    // end-of-operation log line, and nothing seen by the watch.
    QCOMPARE(fixture.messages.size(), 1);
    QCOMPARE(fixture.messages.first().text,
             QString("Invalide Value: hexadecimal format needed (32 characters)\n ( AES key )"));
    QVERIFY(!QFile::exists(fake.argsFile()));
    QVERIFY(!window->currentConfigJob());
    QVERIFY(!window->isBusy());
    QVERIFY(!fixture.logText().contains("param access, end of operation"));
    QVERIFY(seen->isEmpty());
    // The ticks and values stay after the refusal.
    QCOMPARE(window->CollectParams(false).size(), 3);

    // A read of the same rows is not validated, so it reaches the fake with -r.
    window->on_pushButton_ReadParam_clicked();
    QVERIFY(seen->contains("-r"));
}

void ConfigTest::failedAccessShowsExitCodeAndFreesModem()
{
    WindowFixture fixture;
    // The fake prints an error, waits 200 ms and exits with code 1. The dialog closes itself on
    // that exit.
    FakeTolvern(fixture.home()).out("No initial frame received!\n").pause(200).exitCode(1).install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "index_1");
    bool dialogClosed = false;
    whenModalShown([&](QWidget *dialog)
                   { dialogClosed = QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000); });
    window->on_pushButton_ReadParam_clicked();
    QVERIFY(dialogClosed);
    // The box carries the exit code, the modem is freed at once, and the job is released soon
    // after.
    QCOMPARE(fixture.countMessages(" Error while executing tolvern command:\n error code = 1"), 1);
    QVERIFY(!window->isBusy());
    QTRY_VERIFY(!window->currentConfigJob());
    // A new access can start at once.
    FakeTolvern(fixture.home()).runUntilKilled().install();
    answerOperation("pushButton_Cancel");
    window->on_pushButton_ReadParam_clicked();
    QVERIFY(!window->isBusy());
}

void ConfigTest::closingDialogEndsAccess()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "index_1");
    // Closing the dialog ends the access as Cancel does, with no box.
    whenModalShown([](QWidget *dialog) { dialog->close(); });
    window->on_pushButton_ReadParam_clicked();
    QVERIFY(!window->isBusy());
    QTRY_VERIFY(!window->currentConfigJob());
    QVERIFY(fixture.messages.isEmpty());
}

void ConfigTest::informationReadDecodesAnswer()
{
    WindowFixture fixture;
    // The meter answer holds a firmware record, two vendor records with vife 0x46 and 0x47, and
    // two volumes, the second with subunit 1.
    const QByteArray meter = "<mbus><header><Id>d4c3b2a1</Id><Medium>Water</Medium><Type>RSP-UD</Type></header>"
                             "<records>"
                             "<record unit=\"Firmware version\">258</record>"
                             "<record unit=\"Vendor specific VIF extension\" vife=\"0x46\">3600</record>"
                             "<record unit=\"Vendor specific VIF extension\" vife=\"0x47\">1</record>"
                             "<record unit=\"Volume\">1234</record>"
                             "<record unit=\"Volume\" subunit=\"1\">5678</record>"
                             "</records></mbus>\n";
    const QByteArray sensor = "<mbus><header><Id>00000042</Id><Medium>Room Temperature</Medium>"
                              "<Type>RSP-UD</Type></header><records>"
                              "<record unit=\"External temperature\">215</record>"
                              "<record unit=\"Relative humidity\">45</record>"
                              "</records></mbus>\n";
    const QByteArray spontaneous = "<mbus><header><Id>11111111</Id><Type>SND-NR</Type></header></mbus>\n";
    // The leading SND-NR frame is not an answer, so the sensor's document after it is the one
    // decoded.
    FakeTolvern(fixture.home()).out(spontaneous + sensor + meter).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    Ui_MainWindow *ui = window->form();
    whenModalShown([](QWidget *) {}); // the answer closes the dialog itself
    window->on_pushButton_basics_clicked();
    // The first answer of the piece is decoded, the one after it is ignored.
    QCOMPARE(ui->label_ModuleId->text(), QString("00000042"));
    // The sensor's 215 shows as 21.5°C and its 45 as 45%, each with its channel label.
    QCOMPARE(ui->label_Index_1->text(), QString::fromUtf8("21.5°C"));
    QCOMPARE(ui->label_ch1->text(), QString("Temperature :"));
    QCOMPARE(ui->label_Index_2->text(), QString("45%"));
    QCOMPARE(ui->label_ch2->text(), QString("Relative humidity :"));
    QCOMPARE(ui->label_lastrecorded->text(), QString("Last recorded values :"));
    QVERIFY(!window->isBusy());

    FakeTolvern(fixture.home()).out(meter).runUntilKilled().install();
    window->on_pushButton_basics_clicked();
    QCOMPARE(ui->label_ModuleId->text(), QString("d4c3b2a1"));
    QCOMPARE(ui->label_SoftawreVersion_2->text(), QString("1.2"));
    // 3600 from the vife 0x46 record shows as 3.60 V, and the two volumes go to channels 1 and 2.
    QCOMPARE(ui->label_VBatt->text(), QString("3.60 V"));
    QCOMPARE(ui->label_Index_1->text(), QString("1234"));
    QCOMPARE(ui->label_Index_2->text(), QString("5678"));
    QCOMPARE(ui->label_ch1->text(), QString("Channel 1 :"));
    QCOMPARE(ui->label_lastrecorded->text(), QString("Last recorded index :"));
    QVERIFY(fixture.logText().contains("basics read, end of operation"));
}

void ConfigTest::informationReadCancelAndTimeOut()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    // Cancelled at once: the module id label keeps "---" and the modem is freed.
    answerOperation("pushButton_Cancel");
    QElapsedTimer clock;
    clock.start();
    window->on_pushButton_basics_clicked();
    QVERIFY(!window->isBusy());
    QCOMPARE(window->form()->label_ModuleId->text(), QString("---"));

    // The time-out frees the modem; the dialog stays until Cancel.
    whenModalShown(
        [window](QWidget *dialog)
        {
            // BasicsTO is called directly from inside the open dialog, in place of the time-out.
            window->BasicsTO();
            const bool freed = !window->isBusy();
            const bool open = dialog->isVisible();
            dialog->findChild<QPushButton *>("pushButton_Cancel")->click();
            // Checked after the click, because a failing QVERIFY returns from the lambda and,
            // before the click, would leave the dialog open.
            QVERIFY(freed && open);
        });
    window->on_pushButton_basics_clicked();
    QVERIFY(!window->isBusy());
}

void ConfigTest::informationReadLeftByWindowCloseEndsIt()
{
    WindowFixture fixture;
    FakeTolvern(fixture.home()).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    // The dialog's own close says nothing, and the read ends as by its Cancel: the modem is free at once.
    whenModalShown([](QWidget *dialog) { dialog->close(); });
    window->on_pushButton_basics_clicked();
    QVERIFY(!window->isBusy());
    QVERIFY(fixture.logText().contains("basics read, end of operation"));
    // A time-out that comes late finds nothing left to stop.
    window->BasicsTO();
    QVERIFY(!window->isBusy());
    // A later read still opens and cancels normally, and nothing along the way raised a box.
    answerOperation("pushButton_Cancel");
    window->on_pushButton_basics_clicked();
    QVERIFY(!window->isBusy());
    QVERIFY(fixture.messages.isEmpty());
}

void ConfigTest::informationReadLeftAfterItsEnd_data()
{
    // The four rows cover every pair of the three choices: each way the read ends, each way its
    // dialog is left, and each next operation.
    QTest::addColumn<bool>("errorExit"); // else the time-out
    QTest::addColumn<bool>("escape");    // else the window's close button
    QTest::addColumn<bool>("update");    // the next operation; else a parameter read
    QTest::newRow("timed out, Escape, read") << false << true << false;
    QTest::newRow("timed out, close button, update") << false << false << true;
    QTest::newRow("error exit, Escape, update") << true << true << true;
    QTest::newRow("error exit, close button, read") << true << false << false;
}

// Neither Escape nor the window's close button says anything to the read: the next operation's OK and
// Cancel must still reach that operation alone.
void ConfigTest::informationReadLeftAfterItsEnd()
{
    QFETCH(bool, errorExit);
    QFETCH(bool, escape);
    QFETCH(bool, update);
    WindowFixture fixture;
    FakeTolvern info(fixture.home());
    // Exit code 1 ends the read with an error. Otherwise the fake runs until killed and the
    // time-out is forced inside the dialog.
    if (errorExit)
        info.exitCode(1);
    else
        info.runUntilKilled();
    info.install();
    MainWindow *window = fixture.makeWindow();
    whenModalShown(
        [&](QWidget *dialog)
        {
            if (errorExit)
                (void)QTest::qWaitFor([&] { return !fixture.messages.isEmpty(); }, 5000);
            else
                window->BasicsTO();
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
    window->on_pushButton_basics_clicked();
    QVERIFY(!window->isBusy());
    QVERIFY(fixture.logText().contains("basics read, end of operation"));

    if (update)
    {
        // A 300-byte image is picked through the file button, then an update starts whose dialog
        // is cancelled.
        QFile image(fixture.home() + "/image.bin");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(300, 'x'));
        image.close();
        fixture.chosenFiles << image.fileName();
        window->on_toolButton_FirmwareFile_clicked();
        FakeTolvern(fixture.home()).out("Got address a1b2c3d4e5f60107\n").runUntilKilled().install();
        answerOperation("pushButton_Cancel");
        window->on_pushButton_StartUpdate_clicked();
        // The update's Cancel stopped it.
        QVERIFY(!window->isBusy());
        QVERIFY(!window->form()->pushButton_cancel_update->isEnabled());
        return;
    }
    FakeTolvern(fixture.home())
        .out(readAnswer("        <record unit=\"Firmware version\">258</record>\n"))
        .runUntilKilled()
        .install();
    tick(window, "firmware");
    answerOperation("pushButton_Ok");
    window->on_pushButton_ReadParam_clicked();
    QCOMPARE(paramRow(window, "firmware")->text(2), QString("1.2")); // the read-back value arrived
    QVERIFY(!window->isBusy());
}

void ConfigTest::operationDialogNotRunTwiceAtOnce()
{
    WindowFixture fixture;
    const QByteArray answer = "<mbus><header><Id>d4c3b2a1</Id><Type>RSP-UD</Type></header></mbus>\n";
    FakeTolvern(fixture.home()).out(answer).runUntilKilled().install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "firmware");
    // A click on Read handled while the information read ends, before its dialog has returned: run then, the
    // parameter read would end the moment it started.
    bool clicked = false;
    // The first finished signal from the information read's dialog calls Read while that read is
    // still ending. Read must then be refused with one "Dongle already in use " box and must not
    // start a parameter access.
    const QMetaObject::Connection click = connect(window->operationDlg(), &QDialog::finished,
                                                  [&]
                                                  {
                                                      // Stops the handler from calling Read more than
                                                      // once.
                                                      if (clicked)
                                                          return;
                                                      clicked = true;
                                                      window->on_pushButton_ReadParam_clicked();
                                                  });
    whenModalShown([](QWidget *) {}); // the answer closes the dialog
    window->on_pushButton_basics_clicked();
    // Disconnected so the lambda, which captures locals by reference, cannot run after this test.
    disconnect(click);
    QVERIFY(clicked);
    QCOMPARE(fixture.countMessages("Dongle already in use "), 1);
    QVERIFY(!fixture.logText().contains("param access, end of operation"));
    QVERIFY(!window->isBusy());
}

void ConfigTest::exitCodeBoxSaysWhy()
{
    WindowFixture fixture;
    // Of the two output lines, the box quotes only the "Request failed" one, without its source
    // prefix. Since countMessages matches whole texts, the "Wrong answer" line must not be in the
    // box.
    FakeTolvern(fixture.home())
        .out("Tolv_Task.cpp:40 Wrong answer\nTolv_Main.cpp:119 Request failed: modem not responding\n")
        .exitCode(1)
        .install();
    MainWindow *window = fixture.makeWindow();
    tick(window, "firmware");
    whenModalShown([](QWidget *dialog) { (void)QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000); });
    window->on_pushButton_ReadParam_clicked();
    QCOMPARE(fixture.countMessages(" Error while executing tolvern command:\n error code = 1\n"
                                   " Request failed: modem not responding"),
             1);
}

// QTEST_MAIN creates the QApplication the widgets need. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ConfigTest)
#include "tst_config.moc"
