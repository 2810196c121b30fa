#include "app/main_form.h"
#include "app/program_icon.h"
#include "app/toolkit/application.h"
#include "app/toolkit/boxes.h"
#include "app/toolkit/form.h"
#include "fileio/file_size_signal.h"

int main() {
  IgnoreFileSizeSignal();
  TApplication application;
  application.SetTitle(ApplicationTitle);
  application.SetIcon(ProgramIcon());
  application.CreateForm<TMainForm>();
  return application.Run();
}
