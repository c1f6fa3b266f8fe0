// A new conversation photo picked in the settings sheet: a 4000 × 3000 PNG is
// read and re-encoded as a 512-pixel JPEG on the thread pool while the main
// event loop keeps turning. Reports how long the JPEG took and the longest gap
// between two turns of the main loop (a 1 ms timer) meanwhile. The store has no
// server, so the upload that follows fails at once.
#include "ChatSettingsController.h"
#include "StoreForeign.h"

#include "api/SecretStore.h"
#include "store/Store.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

void BM_SetPhoto4000x3000(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); x += 50)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    if (!image.save(path)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    Store store(std::make_shared<SecretStore>(std::make_shared<MemorySecretBackend>()));
    StoreForeign::setInstance(&store);
    ChatSummary chat;
    chat.id = 42;
    chat.kind = QStringLiteral("group");
    chat.title = QStringLiteral("Crew");
    store.upsertChat(chat);

    qint64 longestGapMs = 0;
    qint64 jpegMs = 0;
    for (auto _ : state) {
        ChatSettingsController ctl;
        ctl.setChatIdVariant(chat.id);
        ctl.componentComplete();
        QElapsedTimer sinceTurn;
        QElapsedTimer total;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] { longestGapMs = std::max(longestGapMs, sinceTurn.restart()); });
        QEventLoop loop;
        bool uploading = false;
        // The upload starts once the JPEG is ready; it ends at once without a server.
        QObject::connect(&ctl, &ChatSettingsController::stateChanged, &loop, [&] {
            if (ctl.uploadingPhoto() && !uploading) {
                uploading = true;
                jpegMs = total.elapsed();
            } else if (uploading && !ctl.uploadingPhoto()) {
                loop.quit();
            }
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        sinceTurn.start();
        total.start();
        tick.start();
        ctl.setPhoto(QUrl::fromLocalFile(path));
        loop.exec();
        tick.stop();
        if (!uploading) {
            state.SkipWithError("no JPEG was made");
            break;
        }
    }
    StoreForeign::setInstance(nullptr);
    state.counters["jpegMs"] = double(jpegMs);
    state.counters["longestGapMs"] = double(longestGapMs);
}
BENCHMARK(BM_SetPhoto4000x3000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
