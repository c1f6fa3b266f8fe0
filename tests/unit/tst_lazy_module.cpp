// The loader of the modules loaded on first use: a module that is missing,
// exports no table or is of another version gives no table and one log line
// that names it; the modules built beside the tests load.
#include "platform/AudioModule.h"
#include "util/CodecModule.h"
#include "util/LazyModule.h"
#include "util/QrModule.h"

#include <QRegularExpression>
#include <QtTest>

class TstLazyModule : public QObject {
    Q_OBJECT
private slots:
    void refusesWhatItCannotUse_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("abi");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "libvelloran_nothing.so" << VELLORAN_AUDIO_MODULE_ENTRY << kAudioModuleAbi
                                 << "audio module unavailable: libvelloran_nothing.so not found";
        QTest::newRow("no such export") << "libvelloran_audio.so" << "velloran_no_table" << kAudioModuleAbi
                                        << "audio module unavailable: .*velloran_no_table";
        QTest::newRow("another version") << "libvelloran_audio.so" << VELLORAN_AUDIO_MODULE_ENTRY
                                         << kAudioModuleAbi + 1 << "audio module unavailable: .*another version";
    }
    void refusesWhatItCannotUse()
    {
        QFETCH(QString, file);
        QFETCH(QString, entry);
        QFETCH(int, abi);
        QFETCH(QString, said);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(said));
        QCOMPARE(LazyModule::load(file, entry.toLatin1().constData(), abi, "audio"), nullptr);
    }

    // The modules built beside the tests load, each once, with all their functions.
    void modulesLoad()
    {
        const AudioModuleApi *audio = AudioModule::api();
        QVERIFY(audio);
        QVERIFY(audio->newInput && audio->newPlayer && audio->hasDefaultInput);
        QCOMPARE(AudioModule::api(), audio);
        const QrModuleApi *qr = QrModule::api();
        QVERIFY(qr);
        QVERIFY(qr->encode && qr->decode);
        QCOMPARE(QrModule::api(), qr);
        const CodecModuleApi *codecs = CodecModule::api();
        QVERIFY(codecs);
        QVERIFY(codecs->newAacWriter && codecs->heifSize && codecs->heifDecode);
    }
};

QTEST_MAIN(TstLazyModule)
#include "tst_lazy_module.moc"
