#pragma once

// The bench window: the firmware file at the top, start and stop for all slots, the limit
// of slots writing at once and the target, a tile per slot, the totals and the record
// folder. It only draws what it is given and passes the technician's commands on as
// signals; it never waits on a port or a flasher.

#include <QWidget>
#include <vector>

#include "TileView.h"

class QLabel;
class QListView;
class QPushButton;
class QSpinBox;
class TileModel;

// The window's totals, as the core counts them.
struct BenchTotals {
    int updated = 0, failed = 0, writing = 0;
    int leftToTarget = -1;          // -1: no target set
    bool anyFlasherRunning = false; // a phone is being written or a flasher still ends
};

class BenchWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit BenchWindow(int language, QWidget* parent = nullptr);

    // The firmware file's name, size and SHA-256; `refusal` is empty when it passed its
    // check, else why it did not (then nothing can start).
    void showFirmware(const QString& name, qint64 size, const QString& sha256,
                      const QString& refusal);
    // The record file; `problem` says why lines wait to be written, empty when none do.
    void showRecordFile(const QString& path, const QString& problem);
    void showLimits(int writingAtOnce, int target);
    // A snapshot of every slot and the totals; only tiles that changed are redrawn.
    void showSlots(const std::vector<TileView>& tiles, const BenchTotals& totals);

    TileModel* model() const { return model_; }
    QListView* tileList() const { return list_; }

  Q_SIGNALS:
    void startAllRequested();
    void stopAllRequested();
    void startSlotRequested(const QString& key);
    void stopSlotRequested(const QString& key);
    void slotSwitched(const QString& key, bool enabled);
    void labelEdited(const QString& key, const QString& label);
    void writingLimitChanged(int slots); // 0: no limit
    void targetChanged(int phones);      // 0: no target
    void recordFileChosen(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void showSelectedSlot();
    int selectedRow() const;
    void toggleSelectedSlot();

    int language_;
    TileModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* firmware_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* recordFile_ = nullptr;
    QPushButton* startAll_ = nullptr;
    QPushButton* stopAll_ = nullptr;
    QPushButton* startSlot_ = nullptr;
    QPushButton* stopSlot_ = nullptr;
    QPushButton* switchSlot_ = nullptr;
    QPushButton* renameSlot_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* chooseRecord_ = nullptr;
    QSpinBox* limit_ = nullptr;
    QSpinBox* target_ = nullptr;
    QString recordPath_;
    QString recordFolder_;
    bool firmwareRefused_ = false;
    bool closing_ = false; // the technician closed it while phones were written
    BenchTotals lastTotals_{};
};
