/*
 * Presents a dialog's state as Qt widgets and turns what the user does to them into a queue of
 * inputs. Show brings the menu bar, tab strip and controls into line with the view it is given,
 * and keeps each control's widget from one call to the next, so focus and caret survive. The
 * widgets' signals end in Push, and TakeInput hands the inputs out in the order they came. While
 * Show runs, syncing_ is set, so that signals raised by the update itself are not queued as the
 * user's. No input is carried out here: even closing the window only queues a cancel.
 */
#include "dialog_widget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <string>
#include <utility>

#include "list_view_widget.h"
#include "menu_bar_widget.h"
#include "win/commctrl.h"

namespace qv::qt {

namespace {

using Kind = user::DialogAction::Kind;

// The bytes are read as UTF-8, and the length is passed along, so a zero byte does not end the
// text.
QString Text(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A static's text as it reads: the "&" that marks a mnemonic left out ("&&" is "&").
QString WithoutMnemonic(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "&Name" reads "Name" and "A && B" reads "A & B": the character after the mark is always
    // copied, even when it is another "&". A "&" at the very end has nothing to mark and stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return Text(shown);
}

// Window class names are matched without regard to case, as Windows does.
bool Is(const user::ControlView& control, const char* class_name) {
  return QString::fromStdString(control.class_name).compare(class_name, Qt::CaseInsensitive) == 0;
}

// What kind of widget presents the control; a control whose kind changes gets a new widget.
QString KindOf(const user::ControlView& control) {
  if (Is(control, "BUTTON")) {
    // A button's type is a number in the low bits of its style, not a set of flags, so it is
    // masked out and compared whole.
    switch (control.style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        return "check";
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        return "radio";
      case BS_GROUPBOX:
        return "group";
      default:
        return "push";
    }
  }
  if (Is(control, "STATIC")) return "static";
  if (Is(control, "EDIT")) return (control.style & ES_MULTILINE) != 0 ? "text" : "line";
  if (Is(control, "LISTBOX")) return "list";
  if (Is(control, WC_TREEVIEWA)) return "tree";
  if (Is(control, WC_LISTVIEWA)) return "listview";
  if (Is(control, TOOLBARCLASSNAMEA)) return "toolbar";
  // "#32770" is the window class of dialogs: a dialog among the controls is a page with controls
  // of its own.
  if (Is(control, "#32770")) return "page";
  return "other";
}

// Takes the pixels row by row, cx to a row, the top row first. A size of zero or less, or fewer
// pixels than the size needs, gives an empty pixmap instead of a read past the end.
QPixmap PixmapOf(int cx, int cy, const std::vector<DWORD>& pixels) {
  if (cx <= 0 || cy <= 0 || pixels.size() < std::size_t(cx) * std::size_t(cy)) return {};
  QImage image(cx, cy, QImage::Format_RGB32);
  for (int y = 0; y < cy; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // With cx 16, the pixel at x 2, y 1 is number 18. The top byte is forced to FF, which makes it
    // opaque whatever the source holds there.
    for (int x = 0; x < cx; ++x)
      row[x] = 0xFF000000u | pixels[std::size_t(y) * std::size_t(cx) + std::size_t(x)];
  }
  return QPixmap::fromImage(image);
}

// An index outside the list, such as -1, gives an empty icon, so an item without an image needs no
// case of its own.
QIcon IconOf(const user::ImageListState& images, int index) {
  if (index < 0 || std::size_t(index) >= images.images.size()) return {};
  return QIcon(PixmapOf(images.cx, images.cy, images.images[std::size_t(index)]));
}

// Compares whole trees, order and children included. Update rebuilds the tree widget when this is
// false, so a field that AddItems starts to show must be compared here as well.
bool SameItems(const std::vector<user::TreeItemView>& a, const std::vector<user::TreeItemView>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].handle != b[i].handle || a[i].text != b[i].text || a[i].image != b[i].image ||
        a[i].selected_image != b[i].selected_image || a[i].expanded != b[i].expanded ||
        a[i].expandable != b[i].expandable || !SameItems(a[i].children, b[i].children)) {
      return false;
    }
  }
  return true;
}

constexpr int kHandleRole = Qt::UserRole;

// Adds the items and, by recursion, their children; a null parent puts them at the top level of
// the tree.
void AddItems(QTreeWidgetItem* parent, QTreeWidget* tree,
              const std::vector<user::TreeItemView>& items, const user::ImageListState& images,
              HTREEITEM selection) {
  for (const auto& item : items) {
    auto* made = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    made->setText(0, Text(item.text));
    made->setIcon(0, IconOf(images, item.handle == selection ? item.selected_image : item.image));
    // The handle is stored as a number on the item, where FindItem looks for it: texts may repeat.
    made->setData(0, kHandleRole, QVariant::fromValue(reinterpret_cast<quintptr>(item.handle)));
    made->setChildIndicatorPolicy(item.expandable ? QTreeWidgetItem::ShowIndicator
                                                  : QTreeWidgetItem::DontShowIndicator);
    AddItems(made, tree, item.children, images, selection);
    // This raises itemExpanded as a user's click would; the handler ignores it because syncing_ is
    // set.
    made->setExpanded(item.expanded);
  }
}

// Searches depth first, below root but not root itself. A null handle finds nothing, and the
// caller then leaves the tree without a current item.
QTreeWidgetItem* FindItem(QTreeWidgetItem* root, HTREEITEM handle) {
  if (handle == nullptr) return nullptr;
  for (int i = 0; i < root->childCount(); ++i) {
    QTreeWidgetItem* child = root->child(i);
    if (child->data(0, kHandleRole).value<quintptr>() == reinterpret_cast<quintptr>(handle))
      return child;
    if (QTreeWidgetItem* found = FindItem(child, handle)) return found;
  }
  return nullptr;
}

// Sums up what a toolbar is built from: two images, a button 100 with image 0 and a separator with
// command 0 and image -1 give "2:100,0:0,-1s". The enabled state is left out because Update sets
// it on every pass without a rebuild. The mask keeps the result from being negative.
int ToolbarSignature(const user::ControlView& control) {
  std::string key = std::to_string(control.toolbar_images.size());
  for (const auto& button : control.buttons) {
    key += ":" + std::to_string(button.command) + "," + std::to_string(button.image) +
           (button.separator ? "s" : "");
  }
  return int(std::hash<std::string>{}(key)&0x7FFFFFFF);
}

user::DialogAction ActionOn(Kind kind, int id, std::string text = {}) {
  user::DialogAction action;
  action.kind = kind;
  action.control_id = id;
  action.text = std::move(text);
  return action;
}

}  // namespace

DialogWidget::DialogWidget(const user::BackendHost* host) : host_(host) { setModal(true); }

void DialogWidget::Show(const user::DialogView& view) {
  // Set before the first widget is touched and cleared after the last, since many setters below
  // raise the same signals as the user's input.
  syncing_ = true;
  setObjectName(Text(view.template_name));
  setWindowTitle(Text(view.caption));
  // A point size of zero or less is not valid for a QFont; the dialog then keeps the font it has.
  if (view.point_size > 0) {
    QFont font(Text(view.font_name));
    font.setPointSize(view.point_size);
    setFont(font);
  }
  // The menu bar comes first because it sets client_top_, which the window's height and the place
  // of each control depend on. A client area 200 high under a bar of 22 makes a window 222 high.
  ShowMenuBar(view);
  setFixedSize(view.rect.right - view.rect.left, client_top_ + view.rect.bottom - view.rect.top);
  // A dialog under another it owns takes no input, as in the layer; what was given before is
  // dropped rather than performed once the other has gone.
  setEnabled(view.enabled);
  if (!view.enabled) pending_.clear();
  ShowTabs(view);
  QHash<HWND, bool> seen;
  ShowControls(this, view.controls, &seen);
  // Whatever the walk over the controls did not mark as seen has left the view. Erasing yields the
  // next entry, so the iterator moves on by itself only in the other branch.
  for (auto it = presented_.begin(); it != presented_.end();) {
    if (!seen.contains(it.key())) {
      delete it->widget.data();
      it = presented_.erase(it);
    } else {
      ++it;
    }
  }
  syncing_ = false;
}

// A top-level window's menu bar runs along its top, above the client area.
void DialogWidget::ShowMenuBar(const user::DialogView& view) {
  if (view.menu == nullptr) {
    delete menu_bar_;
    menu_bar_ = nullptr;
    client_top_ = 0;
    return;
  }
  if (menu_bar_ == nullptr) {
    // Copied out of the view because the callback outlives this call, while the view is only
    // borrowed for it.
    const HWND window = view.window;
    menu_bar_ = new MenuBarWidget(this, host_, window, [this, window](UINT command) {
      Push(MenuChoice{window, command});
    });
    menu_bar_->show();
  }
  menu_bar_->Show(view.menu, view.menu_bar);
  // Measured only after the bar has its entries, since its height depends on them.
  client_top_ = menu_bar_->sizeHint().height();
  menu_bar_->setGeometry(0, 0, view.rect.right - view.rect.left, client_top_);
}

// The tab strip sits above the pages, which the sheet places 4 units in and 16 down.
void DialogWidget::ShowTabs(const user::DialogView& view) {
  if (view.tabs.empty()) {
    delete tabs_;
    tabs_ = nullptr;
    return;
  }
  if (tabs_ == nullptr) {
    tabs_ = new QTabBar(this);
    tabs_->setObjectName("tabs");
    tabs_->setExpanding(false);
    const HWND sheet = view.window;
    connect(tabs_, &QTabBar::currentChanged, this, [this, sheet](int index) {
      // The index is -1 when the last tab goes, which is no choice of a page.
      if (index >= 0) Push(TabPress{sheet, index});
    });
    tabs_->show();
  }
  while (tabs_->count() > int(view.tabs.size())) tabs_->removeTab(tabs_->count() - 1);
  // Tabs that exist are renamed in place and missing ones are added; any surplus was removed just
  // before.
  for (std::size_t i = 0; i < view.tabs.size(); ++i) {
    if (int(i) < tabs_->count()) {
      tabs_->setTabText(int(i), Text(view.tabs[i]));
    } else {
      tabs_->addTab(Text(view.tabs[i]));
    }
  }
  tabs_->setCurrentIndex(view.active_tab);
  // One base_y is 8 vertical dialog units, so the pages' 16 units are two of them. With base_y 13
  // the strip starts at 2 and is 24 high, ending at 26 where the page begins.
  tabs_->setGeometry(view.base_x, 2, view.rect.right - view.rect.left - 2 * view.base_x,
                     2 * view.base_y - 2);
}

void DialogWidget::ShowControls(QWidget* parent, const std::vector<user::ControlView>& controls,
                                QHash<HWND, bool>* seen) {
  for (const auto& control : controls) {
    seen->insert(control.window, true);
    const QString kind = KindOf(control);
    // A control met for the first time gets an empty entry here, whose null widget leads to Make
    // below.
    Presented& presented = presented_[control.window];
    if (presented.widget == nullptr || presented.kind != kind ||
        presented.widget->parentWidget() != parent) {
      delete presented.widget.data();
      // The reset also forgets the entries, items and toolbar signature last shown; otherwise
      // Update would find them unchanged and leave the new widget empty.
      presented = Presented{};
      presented.widget = Make(parent, control, kind);
      presented.kind = kind;
    }
    Update(presented, control);
    // Must stay last: the recursion may add to presented_, after which the reference held here may
    // no longer be valid. It works for a page only once the page's own widget exists, as that
    // becomes the parent.
    if (kind == "page") ShowControls(presented.widget, control.children, seen);
  }
}

// Sets up what stays fixed for the widget's life: its signals, its name and the style bits read
// here. Texts, states and places are left to Update, which runs right after on every pass. The
// handlers capture the id and not the control, which belongs to the view.
QWidget* DialogWidget::Make(QWidget* parent, const user::ControlView& control,
                            const QString& kind) {
  const int id = control.id;
  QWidget* made = nullptr;
  if (kind == "push" || kind == "check" || kind == "radio") {
    QAbstractButton* button = nullptr;
    if (kind == "push") {
      auto* push = new QPushButton(parent);
      // In a dialog Qt makes a push button the default as it gains focus, unless told not to;
      // Enter should go to the button the template marks.
      push->setAutoDefault(false);
      push->setDefault((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      button = push;
    } else if (kind == "check") {
      auto* check = new QCheckBox(parent);
      const UINT type = control.style & BS_TYPEMASK;
      check->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
      button = check;
    } else {
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);  // the layer clears the others of the group
      button = radio;
    }
    // clicked comes from the user and not from setChecked, so bringing a check mark up to date
    // does not count as a click.
    connect(button, &QAbstractButton::clicked, this,
            [this, id] { Push(ActionOn(Kind::kClick, id)); });
    made = button;
  } else if (kind == "group") {
    made = new QGroupBox(parent);
  } else if (kind == "static") {
    auto* label = new QLabel(parent);
    // Without this a text that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The low two bits tell left, centre and right apart for text statics: 0, 1 and 2.
    label->setAlignment(Qt::AlignTop | ((control.style & 0x3u) == SS_CENTER  ? Qt::AlignHCenter
                                        : (control.style & 0x3u) == SS_RIGHT ? Qt::AlignRight
                                                                             : Qt::AlignLeft));
    made = label;
  } else if (kind == "line") {
    auto* edit = new QLineEdit(parent);
    if ((control.style & ES_PASSWORD) != 0) edit->setEchoMode(QLineEdit::Password);
    // textEdited, unlike textChanged, is not raised by setText, so only typing arrives here.
    connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
      Push(ActionOn(Kind::kType, id, text.toStdString()));
    });
    made = edit;
  } else if (kind == "text") {
    auto* edit = new QPlainTextEdit(parent);
    // This widget has no signal for typing alone, so syncing_ is tested here, before the whole
    // text is converted for nothing.
    connect(edit, &QPlainTextEdit::textChanged, this, [this, id, edit] {
      if (!syncing_) Push(ActionOn(Kind::kType, id, edit->toPlainText().toStdString()));
    });
    made = edit;
  } else if (kind == "list") {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection, not the current item: Qt moves the current item by itself on focus.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, id, list] {
      // Clearing the list also changes the selection; an empty one has no text to report.
      const auto selected = list->selectedItems();
      if (syncing_ || selected.isEmpty()) return;
      Push(ActionOn(Kind::kSelect, id, selected.first()->text().toStdString()));
    });
    made = list;
  } else if (kind == "tree") {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    connect(tree, &QTreeWidget::itemExpanded, this, [this, id](QTreeWidgetItem* item) {
      if (!syncing_) Push(ActionOn(Kind::kExpand, id, item->text(0).toStdString()));
    });
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, id, tree] {
      const auto selected = tree->selectedItems();
      if (syncing_ || selected.isEmpty()) return;
      Push(ActionOn(Kind::kSelect, id, selected.first()->text(0).toStdString()));
    });
    made = tree;
  } else if (kind == "listview") {
    made = MakeListView(parent, id, [this](user::DialogAction action) { Push(action); });
  } else if (kind == "toolbar") {
    made = new QToolBar(parent);
  } else if (kind == "page") {
    made = new QWidget(parent);
  } else {
    // A class with no widget of its own still shows as a plain box, so its place in the dialog can
    // be seen.
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    made = frame;
  }
  made->setObjectName(QStringLiteral("id:%1").arg(id));
  // Qt keeps a child added to a visible window hidden until it is shown. Update then applies the
  // control's own visibility.
  made->show();
  return made;
}

void DialogWidget::Update(Presented& presented, const user::ControlView& control) {
  QWidget* widget = presented.widget;
  // Only direct children of the window move down by the menu bar. Under a bar of 22 a control at
  // 10 lands at 32, while one inside a page stays at 10, because the page has been moved already.
  const int top = widget->parentWidget() == this ? client_top_ : 0;
  widget->setGeometry(control.rect.left, top + control.rect.top,
                      control.rect.right - control.rect.left,
                      control.rect.bottom - control.rect.top);
  widget->setEnabled(control.enabled);
  widget->setVisible(control.visible);
  const QString& kind = presented.kind;
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->text() != Text(control.text)) button->setText(Text(control.text));
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
      check->setCheckState(control.check == BST_CHECKED         ? Qt::Checked
                           : control.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                : Qt::Unchecked);
    } else if (kind == "radio") {
      button->setCheckable(true);
      button->setChecked(control.check == BST_CHECKED);
    }
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(Text(control.text));
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    // An icon's or a bitmap's static names its image resource in its text: nothing to read.
    const DWORD type = control.style & 0x1Fu;
    if (type == SS_ICON || type == SS_BITMAP) {
      label->clear();
    } else {
      // With SS_NOPREFIX a "&" is an ordinary character and is shown.
      label->setText((control.style & SS_NOPREFIX) != 0 ? Text(control.text)
                                                        : WithoutMnemonic(control.text));
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setReadOnly((control.style & ES_READONLY) != 0);
    // Written only when it differs: setText puts the caret at the end, which would disturb someone
    // typing in the middle.
    if (line->text() != Text(control.text)) line->setText(Text(control.text));
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
    text->setReadOnly((control.style & ES_READONLY) != 0);
    // Setting the text would likewise reset caret and scroll position, so an equal text is left
    // alone.
    if (text->toPlainText() != Text(control.text)) text->setPlainText(Text(control.text));
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // Refilled only when the entries differ from those last shown; the row is set on each pass,
    // and -1 means no row.
    if (presented.entries != control.entries) {
      list->clear();
      for (const auto& entry : control.entries) list->addItem(Text(entry));
      presented.entries = control.entries;
    }
    list->setCurrentRow(control.selection);
  } else if (kind == "listview") {
    // A list view is a QTreeWidget too, so it has to be told by its kind before the cast below
    // would take it for a tree.
    UpdateListView(static_cast<QTreeWidget*>(widget), control);
  } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
    if (!SameItems(presented.items, control.items)) {
      tree->clear();
      if (!control.images.images.empty())
        tree->setIconSize(QSize(control.images.cx, control.images.cy));
      AddItems(nullptr, tree, control.items, control.images, control.tree_selection);
      presented.items = control.items;
    }
    // Looked up anew on each pass, because a rebuild has deleted the earlier items.
    tree->setCurrentItem(FindItem(tree->invisibleRootItem(), control.tree_selection));
  } else if (auto* toolbar = qobject_cast<QToolBar*>(widget)) {
    const int signature = ToolbarSignature(control);
    if (signature != presented.toolbar_signature) {
      toolbar->clear();
      for (const auto& button : control.buttons) {
        if (button.separator) {
          toolbar->addSeparator();
          continue;
        }
        QIcon icon;
        if (button.image >= 0 && std::size_t(button.image) < control.toolbar_images.size()) {
          const auto& image = control.toolbar_images[std::size_t(button.image)];
          icon = QIcon(PixmapOf(image.cx, image.cy, image.pixels));
          toolbar->setIconSize(QSize(image.cx, image.cy));
        }
        QAction* action = toolbar->addAction(icon, QString::number(button.command));
        action->setObjectName(QStringLiteral("command:%1").arg(button.command));
        const HWND window = control.window;
        const int command = button.command;
        connect(action, &QAction::triggered, this, [this, window, command] {
          Push(ToolbarPress{window, command});
        });
      }
      presented.toolbar_signature = signature;
    }
    // A separator is an action as well, so actions and buttons run in step and the same index
    // serves both.
    const auto actions = toolbar->actions();
    std::size_t index = 0;
    for (QAction* action : actions) {
      if (index < control.buttons.size()) action->setEnabled(control.buttons[index].enabled);
      ++index;
    }
  }
}

void DialogWidget::Push(PendingInput input) {
  // The one gate for all input: what arrives while Show is at work is an echo of the update.
  if (syncing_) return;
  pending_.push_back(std::move(input));
}

// Hands out the oldest input; with none waiting it answers false and leaves *input untouched.
bool DialogWidget::TakeInput(PendingInput* input) {
  if (pending_.empty()) return false;
  *input = std::move(pending_.front());
  pending_.pop_front();
  return true;
}

// Qt calls this for Escape. QDialog's own version would hide the window at once; this one only
// queues the cancel, so the dialog's side decides whether it ends.
void DialogWidget::reject() {
  user::DialogAction cancel;
  cancel.kind = Kind::kCancel;
  Push(cancel);
}

// Queues an OK in the same way, without QDialog's own closing.
void DialogWidget::accept() {
  user::DialogAction ok;
  ok.kind = Kind::kOk;
  Push(ok);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  // An ignored close event keeps the window open; the title bar's close button thus amounts to
  // Escape.
  event->ignore();
  reject();
}

}  // namespace qv::qt
