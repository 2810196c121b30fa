#include "main_form.h"
#include "messages.h"
#include "toolkit.h"

int main() {
  TApplication application;
  application.SetTitle(ApplicationTitle);
  application.CreateForm<TMainForm>();
  return application.Run();
}
