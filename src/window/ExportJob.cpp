#include "window/ExportJob.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>

#include <algorithm>
#include <future>

#include "platform/toolkit/ResultModel.h"
#include "window/ResultExport.h"
#include "window/WriteBack.h"

namespace trawlet::window {
namespace {

// Rows read between two looks at the cancel flag and two progress reports, and what a save
// hands the file at a time (about a MiB): a few milliseconds of work, so that Esc ends a job
// at once and the bar moves smoothly.
constexpr std::size_t kBatchRows = 16 * 1024;
// Threads that make a save's text at most, each a batch at a time.
constexpr unsigned kFormatters = 6;
// A save asks the system to write its file to the disk behind it every so many bytes.
constexpr std::uint64_t kWriteBackBytes = std::uint64_t{8} << 20;
// Rows formatted to estimate a text's size.
constexpr std::size_t kSampleRows = 4096;

RowText textFor(ExportJob::Kind kind) {
    return kind == ExportJob::Kind::Copy ? RowText::clipboard() : RowText::csv();
}

}  // namespace

ExportJob::ExportJob(const ResultModel& model, std::vector<Range> ranges, Kind kind,
                     const QString& path)
    : m_model(model), m_ranges(std::move(ranges)), m_kind(kind), m_path(path) {
    for (const Range& range : m_ranges) m_total += range.end - range.first;
    m_thread = std::thread([this] { run(); });
}

ExportJob::~ExportJob() {
    cancel();
    if (m_thread.joinable()) m_thread.join();
}

std::uint64_t ExportJob::estimatedBytes(const ResultModel& model, const std::vector<Range>& ranges,
                                        Kind kind) {
    std::uint64_t rows = 0;
    for (const Range& range : ranges) rows += range.end - range.first;
    RowText text = textFor(kind);
    QByteArray scratch;
    text.appendHeader(scratch);
    const qsizetype header = scratch.size();
    if (rows == 0) return static_cast<std::uint64_t>(header);
    // Every stride-th row of all the ranges taken together.
    const std::uint64_t stride = std::max<std::uint64_t>(1, rows / kSampleRows);
    std::uint64_t sampled = 0, skipped = 0;
    for (const Range& range : ranges) {
        for (std::size_t hit = range.first + (stride - skipped % stride) % stride; hit < range.end;
             hit += stride) {
            model.forEachRow(
                hit, hit + 1,
                [&](std::size_t h, std::string_view file, std::int64_t line,
                    std::int64_t position) { text.appendRow(scratch, h, file, line, position); });
            ++sampled;
        }
        skipped += range.end - range.first;
    }
    if (sampled == 0) return static_cast<std::uint64_t>(header);
    const double perRow = static_cast<double>(scratch.size() - header) / sampled;
    return static_cast<std::uint64_t>(header) + static_cast<std::uint64_t>(perRow * rows);
}

void ExportJob::run() {
    const auto failed = [&](const QString& why) {
        m_outcome = Outcome::Failed;
        m_failure = QStringLiteral("Výsledky se nepodařilo uložit do ") +
                    QDir::toNativeSeparators(m_path) + QStringLiteral(": ") + why;
    };
    const auto cancelled = [&] {
        if (!m_cancel.load(std::memory_order_relaxed)) return false;
        m_outcome = Outcome::Cancelled;
        return true;
    };
    const auto report = [&](std::size_t done) {
        const auto soFar = static_cast<qint64>(done), all = static_cast<qint64>(m_total);
        QMetaObject::invokeMethod(
            this, [this, soFar, all] { emit progress(soFar, all); }, Qt::QueuedConnection);
    };
    // The rows in batches, in order across the ranges.
    std::vector<Range> batches;
    for (const Range& range : m_ranges)
        for (std::size_t first = range.first; first < range.end; first += kBatchRows)
            batches.push_back({first, std::min(range.end, first + kBatchRows)});

    if (m_kind == Kind::Copy) {
        // Grown in place as the rows come; a few percent over the estimate saves a copy of
        // the whole text at its end.
        RowText text = RowText::clipboard();
        const std::uint64_t estimate = estimatedBytes(m_model, m_ranges, m_kind);
        m_text.reserve(static_cast<qsizetype>(estimate + estimate / 32 + 4096));
        text.appendHeader(m_text);
        std::size_t done = 0;
        for (const Range& batch : batches) {
            if (cancelled()) break;
            m_model.forEachRow(
                batch.first, batch.end,
                [&](std::size_t hit, std::string_view name, std::int64_t line,
                    std::int64_t position) { text.appendRow(m_text, hit, name, line, position); });
            done += batch.end - batch.first;
            report(done);
        }
        if (m_outcome == Outcome::Done) cancelled();
        if (m_outcome != Outcome::Done) QByteArray().swap(m_text);
    } else {
        saveBatches(batches, failed, cancelled, report);
    }
    // end() joins this thread before it tells the window: by then the temporary file is gone
    // or renamed.
    QMetaObject::invokeMethod(
        this, [this] { end(); }, Qt::QueuedConnection);
}

template <typename Failed, typename Cancelled, typename Report>
void ExportJob::saveBatches(const std::vector<Range>& batches, Failed&& failed,
                            Cancelled&& cancelled, Report&& report) {
    QSaveFile file(m_path);
    // The file itself is the buffer: no second copy of every piece in Qt's.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        failed(file.errorString());
        return;
    }
    std::uint64_t written = 0, writingBack = 0;
    const auto write = [&](const QByteArray& piece) {
        if (file.write(piece) != piece.size()) {
            failed(file.errorString());
            return false;
        }
        written += static_cast<std::uint64_t>(piece.size());
        // The disk works while the rest is made, so that the flush at the commit finds
        // little left to write.
        if (written - writingBack >= kWriteBackBytes) {
            startWriteBack(file.handle(), writingBack, written);
            writingBack = written;
        }
        return true;
    };
    QByteArray header;
    RowText::csv().appendHeader(header);
    // Formatting the rows costs more than writing them: a few threads make the batches of
    // one round while this one writes the round before, in order, so that the save goes at
    // nearly the speed the file takes them. Memory: two rounds of batches, some MiB.
    const unsigned formatters = std::clamp(std::thread::hardware_concurrency(), 1u, kFormatters);
    const auto format = [this](Range batch) {
        RowText text = RowText::csv();
        QByteArray out;
        out.reserve(static_cast<qsizetype>((batch.end - batch.first) * 96));
        m_model.forEachRow(
            batch.first, batch.end,
            [&](std::size_t hit, std::string_view name, std::int64_t line, std::int64_t position) {
                text.appendRow(out, hit, name, line, position);
            });
        return out;
    };
    const auto launch = [&](std::size_t from) {
        std::vector<std::future<QByteArray>> round;
        for (std::size_t i = from; i < std::min(batches.size(), from + formatters); ++i)
            round.push_back(std::async(std::launch::async, format, batches[i]));
        return round;
    };
    bool ok = write(header);
    std::size_t next = 0, done = 0;
    auto round = launch(next);
    while (ok && !round.empty()) {
        const std::size_t first = next;
        next += round.size();
        auto following = cancelled() ? decltype(round){} : launch(next);
        for (std::size_t i = 0; i < round.size(); ++i) {
            const QByteArray piece = round[i].get();
            if (ok && m_outcome == Outcome::Done) ok = write(piece);
            done += batches[first + i].end - batches[first + i].first;
        }
        if (m_outcome != Outcome::Done) {
            for (auto& pending : following) pending.wait();
            break;
        }
        report(done);
        round = std::move(following);
    }
    if (m_outcome == Outcome::Done) cancelled();
    // commit() flushes the file to the disk before it renames it over the chosen name; a full
    // disk may only tell there.
    if (m_outcome == Outcome::Done && !file.commit()) failed(file.errorString());
    if (m_outcome != Outcome::Done) file.cancelWriting();
}

void ExportJob::end() {
    if (m_thread.joinable()) m_thread.join();
    m_finished = true;
    if (m_kind == Kind::Copy && m_outcome == Outcome::Done) {
        // The bytes themselves, not a QString: the text is not copied again, nor doubled
        // into UTF-16, on its way to the clipboard.
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/plain;charset=utf-8"), m_text);
        mime->setData(QStringLiteral("text/plain"), m_text);
        QByteArray().swap(m_text);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    emit finished(m_outcome);
}

}  // namespace trawlet::window
