#include "window/ExportJob.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>

#include <algorithm>

#include "platform/toolkit/ResultModel.h"
#include "window/ResultExport.h"

namespace trawlet::window {
namespace {

// Rows read between two looks at the cancel flag and two progress reports: a few
// milliseconds of work, so that Esc ends a job at once and the bar moves smoothly.
constexpr std::size_t kBatchRows = 16 * 1024;
// A save hands the file this much at a time: large enough for the disk's speed, small
// enough that the piece is nothing beside the rows.
constexpr qsizetype kPieceBytes = 1 << 20;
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
    RowText text = textFor(m_kind);
    QByteArray piece;
    QSaveFile file(m_path);
    const auto failed = [&](const QString& why) {
        m_outcome = Outcome::Failed;
        m_failure = QStringLiteral("Výsledky se nepodařilo uložit do ") +
                    QDir::toNativeSeparators(m_path) + QStringLiteral(": ") + why;
    };
    if (m_kind == Kind::Copy) {
        // Grown in place as the rows come; a few percent over the estimate saves a copy of
        // the whole text at its end.
        const std::uint64_t estimate = estimatedBytes(m_model, m_ranges, m_kind);
        m_text.reserve(static_cast<qsizetype>(estimate + estimate / 32 + 4096));
        text.appendHeader(m_text);
    } else {
        // The file itself is the buffer: no second copy of every piece in Qt's.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            failed(file.errorString());
        } else {
            piece.reserve(kPieceBytes + 64 * 1024);
            text.appendHeader(piece);
        }
    }
    QByteArray& out = m_kind == Kind::Copy ? m_text : piece;
    const auto write = [&] {
        if (m_kind != Kind::Save || piece.isEmpty()) return true;
        if (file.write(piece) != piece.size()) {
            failed(file.errorString());
            return false;
        }
        piece.resize(0);  // keeps its capacity for the next piece
        return true;
    };
    std::size_t done = 0;
    for (const Range& range : m_ranges) {
        if (m_outcome != Outcome::Done) break;
        for (std::size_t first = range.first; first < range.end; first += kBatchRows) {
            if (m_cancel.load(std::memory_order_relaxed)) {
                m_outcome = Outcome::Cancelled;
                break;
            }
            const std::size_t end = std::min(range.end, first + kBatchRows);
            m_model.forEachRow(
                first, end,
                [&](std::size_t hit, std::string_view name, std::int64_t line,
                    std::int64_t position) { text.appendRow(out, hit, name, line, position); });
            done += end - first;
            if (piece.size() >= kPieceBytes && !write()) break;
            const auto soFar = static_cast<qint64>(done), all = static_cast<qint64>(m_total);
            QMetaObject::invokeMethod(
                this, [this, soFar, all] { emit progress(soFar, all); }, Qt::QueuedConnection);
        }
    }
    if (m_outcome == Outcome::Done && m_cancel.load(std::memory_order_relaxed))
        m_outcome = Outcome::Cancelled;
    if (m_kind == Kind::Save && m_outcome == Outcome::Done) {
        // commit() flushes the file to the disk before it renames it over the chosen name; a
        // full disk may only tell there.
        if (write() && !file.commit()) failed(file.errorString());
    }
    if (m_kind == Kind::Save && m_outcome != Outcome::Done) file.cancelWriting();
    if (m_kind == Kind::Copy && m_outcome != Outcome::Done) QByteArray().swap(m_text);
    // The temporary file is gone (or renamed) when `file` is: before the window hears of it.
    QMetaObject::invokeMethod(
        this, [this] { end(); }, Qt::QueuedConnection);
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
