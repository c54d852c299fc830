// Sound cues through SDL's disk driver, whose output file shows what was
// played: a cue to its end, overlapping cues mixed, and one error line for
// whatever cannot be played.
#include <QProcess>
#include <QTest>
#include <cstdint>
#include <cstring>

#include "tests/fixtures/no_threads.h"
#include "tests/fixtures/test_support.h"
#include "ui/sound.h"

namespace {

// A mono 16-bit WAV holding `seconds` of one constant sample value.
void write_constant_wav(const std::filesystem::path& path, double seconds, std::int16_t value,
                        int rate = 22050) {
    // Truncates: 0.25 s at 22050 Hz is 5512.5, giving 5512 frames.
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string bytes;
    auto put32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    bytes += "RIFF";
    // The RIFF size is everything after this field: 4 for "WAVE", 24 for the fmt chunk, 8 for the
    // data header, 36 in all, plus the sample bytes.
    put32(36 + frames * 2);
    bytes += "WAVEfmt ";
    put32(16);
    // Format 1 (PCM), one channel.
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    // Byte rate is rate * 2 and block align is 2, since each mono frame is one 2-byte sample.
    put32(static_cast<std::uint32_t>(rate) * 2);
    put16(2);
    put16(16);
    bytes += "data";
    put32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        put16(static_cast<std::uint16_t>(value));
    }
    write_file(path, bytes);
}

// The disk driver's file is read as raw floats; a trailing partial float is dropped by the integer
// division.
std::vector<float> played_samples(const std::filesystem::path& disk_file) {
    const std::string bytes = read_file(disk_file);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The longest run of samples within 0.01 of `level`.
std::size_t longest_run_at(const std::vector<float>& samples, float level) {
    std::size_t best = 0;
    std::size_t run = 0;
    for (float sample : samples) {
        run = std::abs(sample - level) < 0.01f ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

long error_lines(const std::vector<std::string>& lines) {
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.starts_with("sound_play:"); });
}

}  // namespace

class SoundTest : public QObject {
    Q_OBJECT

private slots:
    // The driver and its output file are set before any device opens, so each test's playback
    // lands in played.raw.
    void init() {
        disk_file_ = temp_.path() / "played.raw";
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", disk_file_.string().c_str());
    }
    // Closing here means the next test's device opens fresh and reads the environment as that test
    // set it.
    void cleanup() { ui::close_sound_device(); }

    void aCueIsPlayedToItsEnd() {
        // 16384 is half of 32768, so the cue plays as float 0.5.
        write_constant_wav(temp_.path() / "cue.wav", 0.25, 16384);
        LogCapture log;
        ui::sound_play(temp_.path() / "cue.wav");
        // The file is read only after closing, when the cues still counted have been waited for.
        ui::close_sound_device();
        QCOMPARE(error_lines(log.lines()), 0L);
        // Stereo at 44100 Hz: every frame of the cue, in both channels.
        const std::size_t expected = static_cast<std::size_t>(0.25 * 44100) * 2;
        const std::size_t run = longest_run_at(played_samples(disk_file_), 0.5f);
        QVERIFY2(run >= expected - 200 && run <= expected + 200, std::to_string(run).c_str());
    }

    void overlappingCuesAreMixedOnTheOneDevice() {
        // Each cue alone is 0.25; only where both play at once does the sum reach 0.5.
        write_constant_wav(temp_.path() / "a.wav", 0.5, 8192);
        write_constant_wav(temp_.path() / "b.wav", 0.5, 8192);
        LogCapture log;
        ui::sound_play(temp_.path() / "a.wav");
        ui::sound_play(temp_.path() / "b.wav");
        ui::close_sound_device();
        QCOMPARE(error_lines(log.lines()), 0L);
        // Both at once sum to 0.5 for as long as they overlap.
        QVERIFY(longest_run_at(played_samples(disk_file_), 0.5f) > 4410);
    }

    void whatCannotBePlayedWritesOneErrorLine_data() {
        QTest::addColumn<QString>("what");
        // "missing" creates nothing at the path.
        QTest::newRow("a missing file") << QStringLiteral("missing");
        QTest::newRow("a text file") << QStringLiteral("text");
        QTest::newRow("a folder") << QStringLiteral("folder");
        QTest::newRow("a dangling link") << QStringLiteral("link");
    }
    void whatCannotBePlayedWritesOneErrorLine() {
        QFETCH(QString, what);
        const auto path = temp_.path() / ("cue-" + what.toStdString() + ".wav");
        if (what == QStringLiteral("text")) {
            write_file(path, "RIFF but not really a sound");
        } else if (what == QStringLiteral("folder")) {
            std::filesystem::create_directory(path);
        } else if (what == QStringLiteral("link")) {
            // A link whose target was never created.
            std::filesystem::create_symlink(temp_.path() / "nowhere.wav", path);
        }
        LogCapture log;
        ui::sound_play(path);
        ui::close_sound_device();
        const auto lines = log.lines();
        // Exactly one line in all, and it is a sound_play error line.
        QCOMPARE(lines.size(), std::size_t{1});
        QCOMPARE(error_lines(lines), 1L);
    }

    void noAudioDeviceWritesOneErrorLine() {
        // Overrides what init set; the device is not open yet, so the bad driver name is what
        // opening sees.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        write_constant_wav(temp_.path() / "cue.wav", 0.1, 100);
        LogCapture log;
        ui::sound_play(temp_.path() / "cue.wav");
        ui::close_sound_device();
        QCOMPARE(log.lines().size(), std::size_t{1});
        QCOMPARE(error_lines(log.lines()), 1L);
    }

    void aCueWithoutAThreadWritesOneErrorLineAndReturns() {
        write_constant_wav(temp_.path() / "cue.wav", 0.1, 100);
        const int code = run_where_no_thread_starts([&] {
            LogCapture log;
            ui::sound_play(temp_.path() / "cue.wav");
            // Waits for the cues still counted: none, or this would hang.
            ui::close_sound_device();
            const auto lines = log.lines();
            return lines.size() == 1 && lines[0].starts_with("sound_play: no thread for the cue")
                       ? 0
                       : 1;
        });
        // no_thread_limit means threads could not be kept from starting here, so the row is
        // skipped rather than failed.
        if (code == no_thread_limit) {
            QSKIP("cannot keep threads from starting here");
        }
        QCOMPARE(code, 0);
    }

    void aPlayingCueNeitherKeepsTheProgramAliveNorBreaksItsExit() {
        // A 20 s cue, yet the probe must finish within 10 s, exit normally with 0, and have
        // printed its line.
        write_constant_wav(temp_.path() / "long.wav", 20.0, 1000);
        QProcess probe;
        // SOUND_EXIT_PROBE holds the path of the probe program.
        probe.start(qEnvironmentVariable("SOUND_EXIT_PROBE"),
                    {QString::fromStdString((temp_.path() / "long.wav").string())});
        QVERIFY(probe.waitForFinished(10000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY(probe.readAllStandardOutput().contains("cue started"));
    }

private:
    // One temp directory serves every test of this object; each test writes the files it reads.
    TempDir temp_;
    std::filesystem::path disk_file_;
};

QTEST_MAIN(SoundTest)
#include "sound_test.moc"
