// The application attributes set before it starts.
#include "application_setup.h"

#include <QApplication>
#include <QTest>

class tst_ApplicationSetup : public QObject
{
    Q_OBJECT

private slots:
    void highDpiScalingIsOn()
    {
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling));
        QVERIFY(!QCoreApplication::testAttribute(Qt::AA_DisableHighDpiScaling));
    }
};

// As the program does: prepared before the application object exists,
// which is the only time the scaling attribute takes effect.
int main(int argc, char *argv[])
{
    if (QCoreApplication::instance())
        return 1;
    prepareApplication();
    QApplication application(argc, argv);
    tst_ApplicationSetup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application_setup.moc"
