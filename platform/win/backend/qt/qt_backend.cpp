// The Qt 6 Widgets backend of the Windows layer, a module of its own (libqvqt.so) that the layer
// loads by name when a display is there.  It presents the layer's model (message boxes, lists to
// choose from, modal dialogs) and feeds what the user does back through the layer's host, so that
// a click or a typed text reaches the program as the same messages a script's action would.
//
// The QApplication is made on first use and, like the backend, lives as long as the process.
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "backend/ui_backend.h"
#include "dialog_widget.h"
#include "platform_probe.h"

namespace qv::qt {

namespace {

using user::AnswerSource;
using user::Reply;

// How long one Present waits for the user before the layer's loop runs again (for messages
// posted to the dialog meanwhile).
constexpr int kPresentMs = 50;
// How often a wait wakes to handle what other threads and processes sent.
constexpr int kWakeMs = 20;

QMessageBox::Icon IconOf(UINT icon) {
  switch (icon & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

class QtBackend final : public user::UiBackend {
 public:
  explicit QtBackend(const user::BackendHost* host) : host_(host) {}

  Reply<int> AskMessageBox(const user::MessageBoxPrompt& prompt) override {
    if (!OnQtThread("message box", prompt.caption)) {
      return {prompt.default_answer, AnswerSource::kDefault};
    }
    QMessageBox box(IconOf(prompt.icon), QString::fromStdString(prompt.caption),
                    QString::fromStdString(prompt.text));
    box.setObjectName("message box");
    std::map<QAbstractButton*, int> answers;
    for (const int answer : prompt.buttons) {
      QPushButton* button =
          box.addButton(QString::fromStdString(host_->ButtonText(answer)), QMessageBox::ActionRole);
      button->setObjectName(QStringLiteral("answer:%1").arg(answer));
      answers[button] = answer;
      if (answer == prompt.default_answer) box.setDefaultButton(button);
      if (answer == IDCANCEL || (prompt.buttons.size() == 1)) box.setEscapeButton(button);
    }
    box.open();
    WaitUntil([&] { return !box.isVisible(); });
    const auto clicked = answers.find(box.clickedButton());
    return {clicked != answers.end() ? clicked->second : prompt.default_answer,
            AnswerSource::kUser};
  }

  Reply<std::optional<std::size_t>> AskList(const user::ListPrompt& prompt) override {
    if (!OnQtThread("list", prompt.caption)) return {prompt.default_choice, AnswerSource::kDefault};
    QDialog dialog;
    dialog.setObjectName("list");
    dialog.setWindowTitle(QString::fromStdString(prompt.caption));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QString::fromStdString(prompt.prompt)));
    auto* list = new QListWidget;
    for (const auto& option : prompt.options) list->addItem(QString::fromStdString(option));
    if (prompt.default_choice) list->setCurrentRow(int(*prompt.default_choice));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    dialog.open();
    WaitUntil([&] { return !dialog.isVisible(); });
    if (dialog.result() != QDialog::Accepted || list->currentRow() < 0) {
      return {std::nullopt, AnswerSource::kUser};
    }
    return {std::size_t(list->currentRow()), AnswerSource::kUser};
  }

  void Beep(UINT) override { QApplication::beep(); }

  bool AskOpenFile(const user::OpenFilePrompt& prompt,
                   std::optional<std::string>* chosen) override {
    if (!OnQtThread("open dialog", prompt.title)) return false;
    QFileDialog dialog(nullptr, QString::fromStdString(prompt.title),
                       QString::fromStdString(prompt.initial_dir));
    dialog.setObjectName(prompt.save ? "save" : "open");
    // Qt's own dialog, the same on every platform (and under the offscreen one).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(prompt.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(prompt.file_must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (std::size_t i = 0; i + 1 < prompt.filter.size(); i += 2) {
      QString patterns = QString::fromStdString(prompt.filter[i + 1]);
      patterns.replace(';', ' ');
      filters << QString::fromStdString(prompt.filter[i]) + " (" + patterns + ")";
    }
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    dialog.open();
    WaitUntil([&] { return !dialog.isVisible(); });
    const QStringList files = dialog.selectedFiles();
    if (dialog.result() == QDialog::Accepted && !files.isEmpty()) {
      *chosen = files.first().toStdString();
    } else {
      chosen->reset();
    }
    return true;
  }

  // One help window, reused for every topic; it stays until the person closes it.
  void ShowHelpTopic(std::string_view, std::string_view title, std::string_view text) override {
    if (!OnQtThread("help topic", std::string(title))) return;
    if (help_ == nullptr) {
      help_ = new QTextBrowser;
      help_->setObjectName("help");
      help_->resize(480, 360);
    }
    help_->setWindowTitle(QString::fromUtf8(title.data(), qsizetype(title.size())) + " - Help");
    help_->setPlainText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    help_->show();
    help_->raise();
  }

  // Cursor changes may come from any thread: they reach Qt through its event queue.
  void CursorChanged(std::string_view name) override {
    const bool wait = name == "WAIT";
    QMetaObject::invokeMethod(
        QApplication::instance(),
        [this, wait] {
          if (wait && !waiting_) QApplication::setOverrideCursor(Qt::WaitCursor);
          if (!wait && waiting_) QApplication::restoreOverrideCursor();
          waiting_ = wait;
        },
        Qt::QueuedConnection);
  }

  bool PresentDialog(HWND dialog, std::string_view caption,
                     const std::function<bool()>& ended) override {
    if (!OnQtThread("dialog", std::string(caption))) return false;
    LetGo();
    auto& shown = shown_[dialog];
    if (!shown) shown = std::make_unique<DialogWidget>(host_);
    DialogWidget* widget = shown.get();
    widget->Show(host_->View(dialog));
    if (!widget->isVisible()) {
      widget->show();
      widget->raise();
      widget->activateWindow();
    }
    QElapsedTimer waited;
    waited.start();
    PendingInput input;
    bool have = false;
    WaitUntil([&] {
      have = widget->TakeInput(&input);
      return have || ended() || waited.elapsed() >= kPresentMs;
    });
    if (have) {
      if (const auto* action = std::get_if<user::DialogAction>(&input)) {
        host_->Perform(dialog, *action);
      } else if (const auto* choice = std::get_if<MenuChoice>(&input)) {
        host_->ChooseMenuItem(choice->window, choice->command);
      } else if (const auto* press = std::get_if<ToolbarPress>(&input)) {
        host_->PressToolbarButton(press->toolbar, press->command);
      } else {
        const auto& tab = std::get<TabPress>(input);
        host_->SelectPage(tab.sheet, tab.index);
      }
    }
    // The input may have ended the dialog, or opened and closed others meanwhile.
    const auto still = shown_.find(dialog);
    if (still != shown_.end() && (ended() || !host_->IsWindowAlive(dialog))) {
      shown_.erase(still);
    } else if (still != shown_.end()) {
      still->second->Show(host_->View(dialog));
    }
    return true;
  }

 private:
  // Qt's widgets live on the thread that made the application object.  A prompt from another
  // thread is not shown (it takes its default, or the dialog is cancelled), and says so.
  static bool OnQtThread(const char* what, const std::string& caption) {
    if (QThread::currentThread() == QApplication::instance()->thread()) return true;
    std::fprintf(stderr,
                 "qv: %s \"%s\" comes from a thread other than the windows' one; not shown\n", what,
                 caption.c_str());
    return false;
  }

  // Runs Qt's events, and handles what other threads and processes send to this one, until
  // `done` answers true.
  void WaitUntil(const std::function<bool()>& done) {
    QTimer wake;
    wake.start(kWakeMs);
    while (!done()) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, kWakeMs);
      host_->HandleSentMessages();
    }
  }

  // Lets go of the windows of dialogs that went without this backend seeing their end.
  void LetGo() {
    for (auto it = shown_.begin(); it != shown_.end();) {
      it = host_->IsWindowAlive(it->first) ? std::next(it) : shown_.erase(it);
    }
  }

  const user::BackendHost* host_;
  std::map<HWND, std::unique_ptr<DialogWidget>> shown_;
  QPointer<QTextBrowser> help_;  // the help window, while it exists
  bool waiting_ = false;         // the wait cursor is shown (touched on Qt's thread only)
};

}  // namespace

}  // namespace qv::qt

extern "C" QV_EXPORT qv::user::UiBackend* QvCreateUiBackend(const qv::user::BackendHost* host) {
  if (host == nullptr) return nullptr;
  if (QApplication::instance() == nullptr) {
    const qv::qt::PlatformProbe probe{
        [](const char* name) -> const char* { return std::getenv(name); },
        [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; },
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms"};
    if (qv::qt::StartablePlatform(probe).empty()) return nullptr;
    static int argc = 1;
    static char name[] = "qv";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process, as the backend does
  }
  if (qobject_cast<QApplication*>(QApplication::instance()) == nullptr) return nullptr;
  static auto* backend = new qv::qt::QtBackend(host);
  return backend;
}
