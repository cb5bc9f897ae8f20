#include "platform/audio/QtSoundOutput.h"

#include "platform/audio/WavFile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// Sinks open to the sound server (QtSoundLoader::outputsOpen).
int openSinks = 0;

// Reads a clip from memory, from the start again when looping.
class ClipSource final : public QIODevice {
public:
    explicit ClipSource(const QByteArray& samples) : samples(samples) {}

    qint64 position = 0;
    bool looping = false;

    bool exhausted() const { return !looping && position >= samples.size(); }
    qint64 length() const { return samples.size(); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return exhausted(); }
    qint64 bytesAvailable() const override {
        return (looping ? samples.size() : samples.size() - position) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maximum) override {
        qint64 copied = 0;
        while (copied < maximum) {
            if (position >= samples.size()) {
                if (!looping || samples.isEmpty()) break;
                position = 0;
            }
            const qint64 chunk = std::min(maximum - copied, qint64(samples.size()) - position);
            std::memcpy(data + copied, samples.constData() + position, size_t(chunk));
            copied += chunk;
            position += chunk;
        }
        return copied;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray samples;
};

class QtSound final : public Sound {
public:
    QtSound(QAudioFormat format, QByteArray samples) : format(format), source(samples) {
        release.setSingleShot(true);
        QObject::connect(&release, &QTimer::timeout, &release, [this] { releaseIfEnded(); });
    }
    ~QtSound() override { stop(); }

    void rewind() override { source.position = 0; }

    void setVolume(float value) override {
        volume = std::clamp(value, 0.0f, 1.0f);
        if (sink) sink->setVolume(volume);
    }

    void setLooping(bool value) override { source.looping = value; }

    bool play() override {
        // Without an output device Qt reports sounds as playing although nothing is heard.
        if (QMediaDevices::audioOutputs().isEmpty()) return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(format)) return false;
        closeSink();
        sink = std::make_unique<QAudioSink>(device, format);
        ++openSinks;
        // A short buffer, so the end of a clip is noticed soon after it was heard.
        sink->setBufferSize(format.bytesForDuration(120'000));
        sink->setVolume(volume);
        // Unbuffered: a read-ahead kept by QIODevice would replay stale samples after a rewind.
        if (!source.isOpen()) source.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const qint64 remaining = source.length() - std::min(source.position, source.length());
        sink->start(&source);
        if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
            closeSink();
            return false;
        }
        startedAt.start();
        remainingMilliseconds = format.durationForBytes(qint32(remaining)) / 1000;
        release.start(int(std::min<qint64>(remainingMilliseconds + releaseAfterMilliseconds, 1 << 30)));
        return true;
    }

    void stop() override { closeSink(); }

    bool isPlaying() const override {
        if (!sink) return false;
        // Some servers take what is left of a stream and report its end only after their whole
        // buffer (up to seconds) has drained: a clip that is not looping is over once its
        // length has passed.
        if (!source.looping && startedAt.elapsed() > remainingMilliseconds + endMarginMilliseconds) return false;
        switch (sink->state()) {
        case QAudio::ActiveState: return true;
        case QAudio::IdleState:
            // Idle with samples still to come is a short underrun, not the end.
            return !source.exhausted();
        default: return false;
        }
    }

private:
    void closeSink() {
        release.stop();
        if (!sink) return;
        sink->stop();
        sink.reset();
        --openSinks;
    }

    // A sink holds a stream on the sound server, and with PulseAudio a block of 4 MB that Qt
    // allocates as it starts, until it is stopped; every clip played once would keep its own. So
    // a clip that has ended gives its sink up: looping or still playing, it is asked again.
    void releaseIfEnded() {
        if (!sink) return;
        if (source.looping || isPlaying()) {
            release.start(int(releaseAfterMilliseconds));
            return;
        }
        closeSink();
    }

    QAudioFormat format;
    ClipSource source;
    static constexpr qint64 endMarginMilliseconds = 60;
    // How long after its length a clip's sink is given up: past the margin, so that nothing a
    // server still plays of it is cut.
    static constexpr qint64 releaseAfterMilliseconds = 1000;

    float volume = 1;
    std::unique_ptr<QAudioSink> sink;
    QElapsedTimer startedAt;
    qint64 remainingMilliseconds = 0;
    QTimer release;
};

} // namespace

std::shared_ptr<Sound> QtSoundLoader::load(const std::filesystem::path& file) {
    auto wav = WavFile::read(file);
    if (!wav) return nullptr;
    QAudioFormat format;
    format.setSampleRate(wav->sampleRate);
    format.setChannelCount(wav->channels);
    format.setSampleFormat(wav->bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    QByteArray samples(reinterpret_cast<const char*>(wav->samples.data()), qsizetype(wav->samples.size()));
    return std::make_shared<QtSound>(format, samples);
}

int QtSoundLoader::outputsOpen() { return openSinks; }

void exitSkippingLibraryTeardown(int status) {
#ifdef __SANITIZE_ADDRESS__
    // The leak check runs at exit, which is skipped: run it now.
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace platform
