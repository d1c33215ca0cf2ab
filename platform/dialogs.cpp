// The open panel and the alert over Qt; both non-modal, but an alert can
// also wait for its button, unless the program is asked to end from outside
// (a signal, the session's end): then nobody may be there to press it.
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

#include "internal.h"
#include "platform/application.h"
#include "platform/message.h"

namespace platform {

struct FilePanel::Inside {
    QFileDialog* dialog = nullptr;
    QPointer<QWidget> before;   // the window that was active when the panel was shown

    // The name-completion list is a pop-up of its own: left open, it keeps
    // the keyboard (the next Ctrl+O went nowhere) until a click elsewhere.
    void Closed() {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>())
            if (QAbstractItemView* popup = completer->popup()) popup->hide();
        if (before && before->isVisible()) {
            before->raise();
            before->activateWindow();
        }
        before = nullptr;
    }
};

FilePanel::FilePanel(bool allowMultiple) : inside(std::make_unique<Inside>()) {
    InitToolkit();
    inside->dialog = new QFileDialog(nullptr, QStringLiteral("Open"));
    inside->dialog->setFileMode(allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    inside->dialog->setAcceptMode(QFileDialog::AcceptOpen);
    inside->dialog->setModal(false);
    inside->dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    QObject::connect(inside->dialog, &QFileDialog::filesSelected, inside->dialog, [](const QStringList& files) {
        Message refs(RefsReceivedMessage);
        for (const QString& file : files) refs.AddRef("refs", EntryRef{file.toStdString()});
        if (refs.CountValues("refs") > 0)
            if (Application* app = Application::Current()) app->PostMessage(refs);
    });
    Inside* panel = inside.get();
    QObject::connect(inside->dialog, &QDialog::finished, inside->dialog, [panel](int) { panel->Closed(); });
}

FilePanel::~FilePanel() { delete inside->dialog; }

void FilePanel::Show() {
    if (!inside->dialog->isVisible()) inside->before = QApplication::activeWindow();
    inside->dialog->show();
    inside->dialog->raise();
    inside->dialog->activateWindow();
}

void FilePanel::Hide() {
    if (!inside->dialog->isVisible()) return;
    inside->dialog->hide();
    inside->Closed();
}
bool FilePanel::IsShowing() const { return inside->dialog->isVisible(); }

namespace {

// The boxes whose Run() waits for their button (UI thread only), and whether
// the program was asked to end from outside, with nobody there to press it.
std::vector<QPointer<QMessageBox>> waiting;
bool nobodyThere = false;

QMessageBox* MakeBox(const std::string& title, const std::string& text, const std::string& button) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                                QMessageBox::NoButton);
    box->addButton(QString::fromStdString(button), QMessageBox::AcceptRole);
    return box;
}

}  // namespace

namespace internal {

void EndAlerts() {
    nobodyThere = true;
    for (const QPointer<QMessageBox>& box : waiting)
        if (box) box->done(0);
}

}  // namespace internal

Alert::Alert(const char* titleText, const char* bodyText, const char* buttonText)
    : title(titleText ? titleText : ""), text(bodyText ? bodyText : ""), button(buttonText ? buttonText : "OK") {}

void Alert::Run() {
    InitToolkit();
    const QString where = QGuiApplication::platformName();
    if (where == QLatin1String("offscreen") || where == QLatin1String("minimal") || nobodyThere) return;
    std::unique_ptr<QMessageBox> box(MakeBox(title, text, button));
    waiting.emplace_back(box.get());
    (void)box->exec();
    waiting.erase(std::remove(waiting.begin(), waiting.end(), QPointer<QMessageBox>(box.get())), waiting.end());
}

void Alert::Go() {
    InitToolkit();
    QMessageBox* box = MakeBox(title, text, button);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

}  // namespace platform
