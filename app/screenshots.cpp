// Draws the main window, the banner, the help window and the tool windows
// (and the Split window with its Start button focused) on Qt's offscreen
// platform and writes them as PNG files into the directory
// it is given. Run by tools/screenshots from the directory holding help.txt.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cerrno>
#include <iostream>

#include "app/main_form.h"
#include "app/program_icon.h"
#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/form.h"
#include "app/toolkit/modal_seam.h"
#include "app/toolkit/open_dialog.h"

namespace {

QString outputDirectory;

void Save(QWidget& widget, const QString& name) {
  QApplication::processEvents();
  const QString path = QDir(outputDirectory).filePath(name + ".png");
  if (!widget.grab().save(path)) {
    std::cerr << "cannot write " << path.toStdString() << "\n";
  }
}

// Shows each box long enough to draw it, then closes it.
class PictureSeam : public ModalSeam {
 public:
  void ShowNoticeBox(const std::string& caption, const std::string& text) override {
    Picture(*BuildNoticeBox(caption, text), "banner");
  }
  void ShowFailureBox(const std::string& caption, const std::string& text) override {
    Picture(*BuildFailureBox(caption, text), "failure");
  }
  std::optional<std::string> RunOpenDialog(const TOpenDialog&) override { return std::nullopt; }

 private:
  static void Picture(QMessageBox& box, const QString& name) {
    box.show();
    Save(box, name);
    box.close();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: partitor_screenshots OUTPUT_DIRECTORY\n";
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication application;
  application.SetTitle(ApplicationTitle);
  application.SetIcon(ProgramIcon());
  outputDirectory = QString::fromLocal8Bit(argv[1]);
  PictureSeam seam;
  InstallSeam(&seam);
  TMainForm* form = application.CreateForm<TMainForm>();
  Save(*form, "main");
  const std::pair<TForm*, QString> tools[] = {
      {form->HelpForm.get(), "help"},         {form->SplitForm.get(), "split"},
      {form->JoinForm.get(), "join"},         {form->FileCompareForm.get(), "compare"},
      {form->ChecksumForm.get(), "checksum"},
  };
  for (const auto& [window, name] : tools) {
    window->Show();
    Save(*window, name);
  }
  // One window with the keyboard on a button, as Tab leaves it.
  form->SplitForm->Show();
  form->SplitForm->StartButton->SetFocus();
  Save(*form->SplitForm, "split-focus");
  // A failed file call, with the file named under its text.
  ReportFailure(IoFailure::FromErrno(ENOENT, "/tmp/holiday photos.tar"));
  InstallSeam(nullptr);
  return 0;
}
