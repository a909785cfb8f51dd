#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class ResultModel;

namespace trawlet::window {

// One copy of result rows to the clipboard, or one save of them to a CSV file, done on a
// thread of its own so that the window goes on while millions of rows are written out. The
// rows are read from the model and written a piece at a time: a save holds two rounds of a
// few pieces (about a MiB each, made by threads of their own) besides the rows, a copy the
// clipboard's text, which the clipboard takes whole.
// A save writes to a temporary file in the chosen file's folder, flushed to the disk and
// renamed over the chosen name when complete; a cancelled or failed save leaves no file and
// the old one, if any, as it was.
//
// Threads: the window's thread makes, cancels and destroys the job and gets its signals; the
// job's thread only reads the model and writes its own text or file. The model must not
// change from the constructor until finished() has been emitted (or the job destroyed): the
// window holds back every search while a job exists. Owned by the window.
class ExportJob : public QObject {
    Q_OBJECT
public:
    enum class Kind { Copy, Save };
    enum class Outcome { Done, Cancelled, Failed };
    // Hits (0-based model rows) from `first` to `end`, `end` not included.
    struct Range {
        std::size_t first;
        std::size_t end;
    };

    // Starts the job at once; it reads `ranges` of `model` in order, after the header row.
    // `path` is the file a save writes, unused by a copy.
    ExportJob(const ResultModel& model, std::vector<Range> ranges, Kind kind,
              const QString& path = {});
    // Cancels the job if it still runs and waits for its thread, which ends within one piece.
    ~ExportJob() override;
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    std::size_t total() const { return m_total; }
    // Ends the job at its next piece; finished(Cancelled) follows, unless it was complete.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool isFinished() const { return m_finished; }
    Outcome outcome() const { return m_outcome; }  // once finished
    // After finished(Failed): the error box's text.
    QString failure() const { return m_failure; }

    // About how many bytes the text of `ranges` takes with the header, from rows spread over
    // them: for the question before a large copy, and the copy's first reservation.
    static std::uint64_t estimatedBytes(const ResultModel& model, const std::vector<Range>& ranges,
                                        Kind kind);

signals:
    // Rows written so far of `total`, after every piece; on the window's thread.
    void progress(qint64 done, qint64 total);
    // Once, on the window's thread, after the job's thread has ended. A copy that is Done
    // has put its text on the clipboard.
    void finished(trawlet::window::ExportJob::Outcome outcome);

private:
    void run();
    template <typename Failed, typename Cancelled, typename Report>
    void saveBatches(const std::vector<Range>& batches, Failed&& failed, Cancelled&& cancelled,
                     Report&& report);
    void end();  // on the window's thread, after run()

    const ResultModel& m_model;
    const std::vector<Range> m_ranges;
    const Kind m_kind;
    const QString m_path;
    std::size_t m_total = 0;
    std::atomic<bool> m_cancel{false};
    // Written by the job's thread before it ends, read by the window's after the join.
    Outcome m_outcome = Outcome::Done;
    QString m_failure;
    QByteArray m_text;  // a copy's text
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace trawlet::window
