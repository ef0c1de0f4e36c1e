// Writes "Файл ABC ё\n" through the console writer, so tests can see the encoding it
// chose; with an argument, writes that argument as a user-given text instead.
#include "dos/console.h"
#include "dos/cp866.h"

int main(int argc, char** argv) {
  static constexpr auto TEXT = dos::cp866("Файл ABC ё\n");
  if (argc > 1) {
    dos::console_write(stdout, dos::cp866_from_user(argv[1]));
    return 0;
  }
  dos::console_write(stdout, TEXT);
  return 0;
}
