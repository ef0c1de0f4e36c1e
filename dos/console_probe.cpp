// Writes "Файл ABC\n" through the console writer, so tests can see the encoding it chose.
#include "dos/console.h"
#include "dos/cp866.h"

int main() {
  static constexpr auto TEXT = dos::cp866("Файл ABC ё\n");
  dos::console_write(stdout, TEXT);
  return 0;
}
