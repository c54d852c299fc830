// The platform the launcher asks Qt for: xcb wherever an X display is there
// and the user has chosen nothing, and the user's own choice kept.
#include <QStringList>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "ui/qt_platform.h"

// Each data row runs the selection with its own environment and arguments, never the process's
// own.
class QtPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void asksForXcbOnlyWhereTheUserLeftTheChoiceAndXIsThere_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("arguments");
        // Columns: NAME=value entries, the arguments after the program name, and the platform
        // expected back.
        QTest::addColumn<QString>("asked");  // "-" for leaving it to Qt

        const QString none = QStringLiteral("-");
        const QStringList no_arguments;
        // Both displays present: xcb is asked for first with wayland after it, a list Qt tries in
        // order.
        const QStringList session = {QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                                     QStringLiteral("DISPLAY=:0")};
        QTest::newRow("an X session")
            << QStringList{QStringLiteral("DISPLAY=:0")} << no_arguments << QStringLiteral("xcb");
        QTest::newRow("a Wayland session with Xwayland")
            << session << no_arguments << QStringLiteral("xcb;wayland");
        QTest::newRow("Wayland without an X display")
            << QStringList{QStringLiteral("WAYLAND_DISPLAY=wayland-0")} << no_arguments << none;
        QTest::newRow("no display at all") << QStringList{} << no_arguments << none;
        // A DISPLAY that is set but empty counts as no X display.
        QTest::newRow("an empty DISPLAY")
            << QStringList{QStringLiteral("DISPLAY=")} << no_arguments << none;
        QTest::newRow("the user's QT_QPA_PLATFORM")
            << session + QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")} << no_arguments
            << none;
        // An empty QT_QPA_PLATFORM counts as no choice, so xcb is still asked for.
        QTest::newRow("an empty QT_QPA_PLATFORM, which Qt ignores")
            << QStringList{QStringLiteral("DISPLAY=:0"), QStringLiteral("QT_QPA_PLATFORM=")}
            << no_arguments << QStringLiteral("xcb");
        QTest::newRow("the user's -platform")
            << session << QStringList{QStringLiteral("-platform"), QStringLiteral("wayland")}
            << none;
        // The option is found anywhere among the arguments, with one dash or two.
        QTest::newRow("the user's --platform after another argument")
            << session
            << QStringList{QStringLiteral("file"), QStringLiteral("--platform"),
                           QStringLiteral("wayland")}
            << none;
        QTest::newRow("a -platform with no value, which Qt drops")
            << session << QStringList{QStringLiteral("-platform")} << QStringLiteral("xcb;wayland");
        // -qwindowtitle takes the next argument as its value, so the "-platform" here is a title,
        // not an option.
        QTest::newRow("-platform as the value of another option")
            << session
            << QStringList{QStringLiteral("-qwindowtitle"), QStringLiteral("-platform"),
                           QStringLiteral("x")}
            << QStringLiteral("xcb;wayland");
        // Only the separate "-platform value" form counts as the user's choice.
        QTest::newRow("a -platform=value, which Qt does not read")
            << QStringList{QStringLiteral("DISPLAY=:0")}
            << QStringList{QStringLiteral("-platform=wayland")} << QStringLiteral("xcb");
    }
    void asksForXcbOnlyWhereTheUserLeftTheChoiceAndXIsThere() {
        QFETCH(QStringList, environment);
        QFETCH(QStringList, arguments);
        QFETCH(QString, asked);

        // Each entry is split at its first '=', so "DISPLAY=" yields a present, empty value.
        std::map<std::string, std::string> variables;
        for (const QString& entry : environment) {
            const qsizetype equals = entry.indexOf(u'=');
            variables[entry.left(equals).toStdString()] = entry.mid(equals + 1).toStdString();
        }
        // argv[0] is a program name and the arguments follow, as main would receive them; argc
        // counts these but not the closing null.
        std::vector<std::string> texts = {"fennowick"};
        for (const QString& argument : arguments) {
            texts.push_back(argument.toStdString());
        }
        // The pointers point into texts, which is not changed after this, so they stay valid for
        // the call.
        std::vector<const char*> argv;
        for (const std::string& text : texts) {
            argv.push_back(text.c_str());
        }
        argv.push_back(nullptr);

        // The lambda stands in for the environment: names absent from the row give nullopt,
        // present ones their value, even if empty.
        const auto chosen =
            ui::platform_to_ask_for(static_cast<int>(texts.size()), argv.data(),
                                    [&](const char* name) -> std::optional<std::string> {
                                        const auto found = variables.find(name);
                                        if (found == variables.end()) {
                                            return std::nullopt;
                                        }
                                        return found->second;
                                    });
        // Writes nullopt as "-" so it compares with the row's "-".
        QCOMPARE(chosen ? QString::fromStdString(*chosen) : QStringLiteral("-"), asked);
    }
};

QTEST_APPLESS_MAIN(QtPlatformTest)
#include "qt_platform_test.moc"
