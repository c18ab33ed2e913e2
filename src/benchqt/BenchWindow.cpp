/*
 * Builds the bench window: the firmware line, the all-slot commands with the writing limit and
 * target, the tile list over a TileModel, the selected slot's commands, the totals and the record
 * file. The technician's actions only emit signals; what is shown changes only through the show...
 * calls, and the window keeps just the last totals, the firmware refusal and the record path. A
 * close asked for while flashers run stops them first and ends in showSlots once the last one has
 * ended.
 */
#include "BenchWindow.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include "BenchWords.h"
#include "TileDelegate.h"
#include "TileModel.h"

namespace
{

QString wordIn(BenchWord word, int language)
{
    return QString::fromUtf8(benchWord(word, language));
}

} // namespace

BenchWindow::BenchWindow(int language, QWidget* parent)
    : QWidget(parent), language_(language), model_(new TileModel(this))
{
    setWindowTitle(wordIn(BenchWord::caption, language_));
    buildControls();
    connect(model_, &TileModel::labelEdited, this, &BenchWindow::labelEdited);
    // Fits a 1024 x 768 screen with two rows of four tiles.
    resize(1000, 700);
}

void BenchWindow::buildControls()
{
    const auto word = [this](BenchWord which) { return wordIn(which, language_); };

    firmware_ = new QLabel(this);
    firmware_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    firmware_->setWordWrap(true);

    startAll_ = new QPushButton(word(BenchWord::startAll), this);
    stopAll_ = new QPushButton(word(BenchWord::stopAll), this);
    limit_ = new QSpinBox(this);
    // At 0 the box shows the "no limit" text, so 0 stands for no limit; 1 to 64 is a number of
    // slots.
    limit_->setRange(0, 64);
    limit_->setSpecialValueText(word(BenchWord::noLimit));
    target_ = new QSpinBox(this);
    target_->setRange(0, 100000);
    // As with the limit, 0 shows the "none" text and stands for no target.
    target_->setSpecialValueText(word(BenchWord::noTarget));
    auto* limitLabel = new QLabel(word(BenchWord::writeLimit), this);
    // The label's shortcut letter moves focus to its spin box.
    limitLabel->setBuddy(limit_);
    auto* targetLabel = new QLabel(word(BenchWord::target), this);
    targetLabel->setBuddy(target_);

    auto* commands = new QHBoxLayout;
    commands->addWidget(startAll_);
    commands->addWidget(stopAll_);
    commands->addSpacing(16);
    commands->addWidget(limitLabel);
    commands->addWidget(limit_);
    commands->addSpacing(16);
    commands->addWidget(targetLabel);
    commands->addWidget(target_);
    commands->addStretch();

    list_ = new QListView(this);
    list_->setViewMode(QListView::IconMode);
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(true);
    // Tiles flow left to right and wrap again whenever the list is resized; each grid cell is the
    // tile plus 8 px each way.
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setUniformItemSizes(true);
    list_->setSpacing(4);
    list_->setGridSize(TileDelegate::tileSize() + QSize(8, 8));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // F2 or a double click opens a tile's label editor; the model's labelEdited is forwarded as
    // the window's own signal.
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    list_->setModel(model_);
    list_->setItemDelegate(new TileDelegate(language_, list_));
    // The filter below turns Enter and Space on a tile into start or stop.
    list_->installEventFilter(this);

    startSlot_ = new QPushButton(word(BenchWord::startSlot), this);
    stopSlot_ = new QPushButton(word(BenchWord::stopSlot), this);
    switchSlot_ = new QPushButton(word(BenchWord::switchOff), this);
    renameSlot_ = new QPushButton(word(BenchWord::rename), this);
    auto* slotCommands = new QHBoxLayout;
    for (QPushButton* button : {startSlot_, stopSlot_, switchSlot_, renameSlot_})
        slotCommands->addWidget(button);
    slotCommands->addStretch();

    totals_ = new QLabel(this);
    QFont bold = totals_->font();
    bold.setBold(true);
    totals_->setFont(bold);

    recordFile_ = new QLabel(this);
    recordFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chooseRecord_ = new QPushButton(word(BenchWord::chooseRecord), this);
    openFolder_ = new QPushButton(word(BenchWord::openFolder), this);
    auto* records = new QHBoxLayout;
    records->addWidget(new QLabel(word(BenchWord::records), this));
    records->addWidget(recordFile_, 1);
    records->addWidget(chooseRecord_);
    records->addWidget(openFolder_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(firmware_);
    layout->addLayout(commands);
    layout->addWidget(list_, 1);
    layout->addLayout(slotCommands);
    layout->addWidget(totals_);
    layout->addLayout(records);

    connect(startAll_, &QPushButton::clicked, this, &BenchWindow::startAllRequested);
    connect(stopAll_, &QPushButton::clicked, this, &BenchWindow::stopAllRequested);
    // Both spin boxes report each change to the station; showLimits blocks these signals, so the
    // core's own values are not sent back to it.
    connect(limit_, &QSpinBox::valueChanged, this, &BenchWindow::writingLimitChanged);
    connect(target_, &QSpinBox::valueChanged, this, &BenchWindow::targetChanged);
    connect(startSlot_, &QPushButton::clicked, this, [this] {
        if (const int row = selectedRow(); row >= 0)
            Q_EMIT startSlotRequested(model_->tile(row).key);
    });
    connect(stopSlot_, &QPushButton::clicked, this, [this] {
        if (const int row = selectedRow(); row >= 0)
            Q_EMIT stopSlotRequested(model_->tile(row).key);
    });
    // Sends the opposite of the tile's current enabled state.
    connect(switchSlot_, &QPushButton::clicked, this, [this] {
        if (const int row = selectedRow(); row >= 0)
            Q_EMIT slotSwitched(model_->tile(row).key, !model_->tile(row).enabled);
    });
    connect(renameSlot_, &QPushButton::clicked, this, [this] {
        if (const int row = selectedRow(); row >= 0) {
            // The list gets focus first, so the editor opens in the focused list.
            list_->setFocus();
            list_->edit(model_->index(row));
        }
    });
    connect(chooseRecord_, &QPushButton::clicked, this, [this] {
        // The core takes the new file from the next line on; the window shows it once
        // the core has it.
        const QString path = QFileDialog::getSaveFileName(
            this, wordIn(BenchWord::records, language_), recordPath_,
            wordIn(BenchWord::recordFilter, language_), nullptr, QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            Q_EMIT recordFileChosen(path);
    });
    connect(openFolder_, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(recordFolder_)); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &BenchWindow::showSelectedSlot);
    // Run once at build, with nothing selected, so the slot buttons start disabled.
    showSelectedSlot();
}

void BenchWindow::showFirmware(const QString& name, qint64 size, const QString& sha256,
                               const QString& refusal)
{
    // A non-empty refusal marks the file refused; that disables Start all here and the slot's
    // Start in showSelectedSlot.
    firmwareRefused_ = !refusal.isEmpty();
    const QString bytes =
        wordIn(BenchWord::bytes, language_).arg(QLocale(QLocale::English).toString(size));
    QString text =
        QString("<b>%1</b> %2 &nbsp; %3 &nbsp; SHA-256 <tt>%4</tt>")
            .arg(wordIn(BenchWord::firmware, language_), name.toHtmlEscaped(), bytes, sha256);
    if (firmwareRefused_)
        text += QString("<br><span style='color:#b00000'><b>%1</b> %2</span>")
                    .arg(wordIn(BenchWord::firmwareRefused, language_), refusal.toHtmlEscaped());
    firmware_->setText(text);
    startAll_->setEnabled(!firmwareRefused_);
    showSelectedSlot();
}

void BenchWindow::showRecordFile(const QString& path, const QString& problem)
{
    recordPath_ = path;
    recordFile_->setText(problem.isEmpty() ? path : path + "  —  " + problem);
    // The folder is the absolute directory of the record file; an empty path disables the folder
    // button.
    recordFolder_ = QFileInfo(path).absolutePath();
    openFolder_->setEnabled(!path.isEmpty());
}

void BenchWindow::showLimits(int writingAtOnce, int target)
{
    // The blockers silence valueChanged while the core's values are set, so nothing is sent back
    // as a change.
    const QSignalBlocker quietLimit(limit_);
    const QSignalBlocker quietTarget(target_);
    limit_->setValue(writingAtOnce);
    target_->setValue(target);
}

void BenchWindow::showSlots(const std::vector<TileView>& tiles, const BenchTotals& totals)
{
    // The first time tiles appear, row 0 is made current, so the slot buttons have a slot to act
    // on.
    const bool first = model_->rowCount() == 0;
    model_->show(tiles);
    if (first && model_->rowCount() > 0)
        list_->setCurrentIndex(model_->index(0));
    lastTotals_ = totals;
    QString line = wordIn(BenchWord::counts, language_)
                       .arg(totals.updated)
                       .arg(totals.failed)
                       .arg(totals.writing);
    // A negative leftToTarget means no target, and that part of the line is left out.
    if (totals.leftToTarget >= 0)
        line += "   " + wordIn(BenchWord::countsLeft, language_).arg(totals.leftToTarget);
    if (closing_)
        line += "   " + wordIn(BenchWord::stopping, language_);
    totals_->setText(line);
    showSelectedSlot();
    // Once a close is pending and no flasher runs, close() is called again; closeEvent then
    // accepts, since lastTotals_ was just updated.
    if (closing_ && !totals.anyFlasherRunning)
        close();
}

int BenchWindow::selectedRow() const
{
    const QModelIndex current = list_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void BenchWindow::showSelectedSlot()
{
    const int row = selectedRow();
    const bool any = row >= 0;
    const TileView* tile = any ? &model_->tile(row) : nullptr;
    // Start needs a selected slot that is switched on and not running, and a firmware that was not
    // refused.
    startSlot_->setEnabled(any && !firmwareRefused_ && tile->enabled && !tile->running);
    stopSlot_->setEnabled(any && tile->running);
    switchSlot_->setEnabled(any);
    renameSlot_->setEnabled(any);
    switchSlot_->setText(
        wordIn(any && !tile->enabled ? BenchWord::switchOn : BenchWord::switchOff, language_));
}

void BenchWindow::toggleSelectedSlot()
{
    if (const int row = selectedRow(); row >= 0) {
        const TileView& tile = model_->tile(row);
        // A running slot is stopped; an idle one is started only if it is on and the firmware was
        // not refused, and otherwise nothing happens.
        if (tile.running)
            Q_EMIT stopSlotRequested(tile.key);
        else if (tile.enabled && !firmwareRefused_)
            Q_EMIT startSlotRequested(tile.key);
    }
}

bool BenchWindow::eventFilter(QObject* watched, QEvent* event)
{
    // On a tile: Enter or Space starts or stops it (F2 edits its label).
    // The label's editor takes its own keys, so these come only from the tiles.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            toggleSelectedSlot();
            // Returning true keeps the list from also handling the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BenchWindow::closeEvent(QCloseEvent* event)
{
    // With no flasher running the window closes at once.
    if (!lastTotals_.anyFlasherRunning) {
        event->accept();
        return;
    }
    event->ignore();
    if (closing_)
        return; // already stopping: it closes once the last flasher has ended
    // The question is asked only while a phone is being written; flashers that are running but not
    // writing are stopped without asking.
    if (lastTotals_.writing > 0) {
        const auto answer =
            QMessageBox::question(this, wordIn(BenchWord::closeTitle, language_),
                                  wordIn(BenchWord::closeQuestion, language_),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The close itself waits for a showSlots that reports no flasher running.
    closing_ = true;
    Q_EMIT stopAllRequested();
}
