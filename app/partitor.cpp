#include "file_size_signal.h"
#include "main_form.h"
#include "messages.h"
#include "toolkit.h"

int main() {
  IgnoreFileSizeSignal();
  TApplication application;
  application.SetTitle(ApplicationTitle);
  application.CreateForm<TMainForm>();
  return application.Run();
}
