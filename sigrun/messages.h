// sigrun's messages, CP866 like every program text, and their one writer. Each
// message is a whole line; those with a "%s" or "%d" are printf formats.
#pragma once

#include <cstdio>
#include <string_view>

#include "dos/console.h"
#include "dos/cp866.h"
#include "sigrun/exit_status.h"

namespace sigrun {

inline constexpr auto UNKNOWN_OPTION = dos::cp866("Неизвестный параметр %s\n");      // the argument
inline constexpr auto MISSING_VALUE = dos::cp866("Параметру %s не хватает значения\n");  // the option
inline constexpr auto BAD_VALUE = dos::cp866("Неверное значение %s параметра %s\n");  // value, option
inline constexpr auto NO_CODE_FILE = dos::cp866("Не указан файл с кодами 2920 (sigrun --help)\n");
inline constexpr auto EXTRA_ARGUMENT = dos::cp866("Лишний аргумент %s\n");
inline constexpr auto SINE_AND_TABLE = dos::cp866("Параметры --sine и --table нельзя сочетать\n");
inline constexpr auto CONFIG_AND_INPUTS = dos::cp866("Параметр --config нельзя сочетать с --sine и --table\n");
inline constexpr auto TOO_MANY_SINES = dos::cp866("Больше 10 генераторов синуса на входе IN%d\n");
inline constexpr auto TABLE_TWICE = dos::cp866("Для входа IN%d файл данных указан дважды\n");
inline constexpr auto NO_DATA_FILE = dos::cp866("Нет файла данных %s\n");
inline constexpr auto NO_CONFIGURATION = dos::cp866("Файла конфигурации %s не существует\n");
inline constexpr auto BAD_CONFIGURATION = dos::cp866("Ошибка в файле конфигурации %s: %s\n");  // file, reason
inline constexpr auto CANNOT_CREATE = dos::cp866("Файл %s не создается: %s\n");  // file, why (files::reason_text)
inline constexpr auto WRITE_FAILED = dos::cp866("Ошибка записи в файл %s\n");
// A file that is there but does not open for reading, and why (files::failure_text).
inline constexpr auto DATA_FILE_NOT_OPENED = dos::cp866("Файл данных %s не открывается: %s\n");
inline constexpr auto CONFIGURATION_NOT_OPENED = dos::cp866("Файл конфигурации %s не открывается: %s\n");
// Outputs that would write over another output or over an input.
// Two outputs, each its option and its file as given.
inline constexpr auto OUTPUTS_SAME = dos::cp866("Параметры %s %s и %s %s указывают один и тот же файл\n");
inline constexpr auto OUTPUT_IS_INPUT =
    dos::cp866("Выходной файл %s параметра %s совпадает с входным файлом %s, файлы не изменены\n");

// The signal workbench.
inline constexpr auto BAD_VALUE_BECAUSE = dos::cp866("Неверное значение %s параметра %s: %s\n");  // value, option, why
inline constexpr auto OPTIONS_CLASH = dos::cp866("Параметры %s и %s нельзя сочетать\n");
inline constexpr auto ONLY_WITH = dos::cp866("Параметр %s действует только с %s\n");
inline constexpr auto TWO_SOURCES = dos::cp866("Для входа IN%d источник сигнала указан дважды\n");
inline constexpr auto INPUT_NOT_READ = dos::cp866("Программа не читает вход IN%d\n");
inline constexpr auto OUTPUT_NOT_WRITTEN = dos::cp866("Программа не пишет в выход OUT%d\n");
inline constexpr auto NO_OUTPUTS = dos::cp866("Программа не пишет ни в один выход\n");
inline constexpr auto SPECTRUM_LENGTH = dos::cp866("Для --spectrum после --settle осталось проходов: %lld, нужно от %lld до %lld\n");
inline constexpr auto AUDIO_CANNOT_OPEN = dos::cp866("Аудиофайл %s не читается: %s\n");  // file, libsndfile's reason
inline constexpr auto AUDIO_NO_CHANNEL = dos::cp866("В аудиофайле %s нет канала %d: каналов в нём %d\n");
inline constexpr auto AUDIO_EMPTY = dos::cp866("В аудиофайле %s нет ни одного отсчёта\n");
inline constexpr auto AUDIO_READ_FAILED = dos::cp866("Ошибка чтения аудиофайла %s: %s\n");
inline constexpr auto PLOT_FORMAT = dos::cp866("Рисунок %s: нужно расширение .svg\n");
inline constexpr auto AUDIO_FORMAT = dos::cp866("Аудиофайл %s: тип по расширению не известен (нужен .wav или .flac)\n");
inline constexpr auto AUDIO_CANNOT_CREATE = dos::cp866("Аудиофайл %s не создается: %s\n");
inline constexpr auto AUDIO_WRITE_FAILED = dos::cp866("Ошибка записи в аудиофайл %s: %s\n");
inline constexpr auto RESAMPLE_FAILED = dos::cp866("Частоту проходов для %s не пересчитать: %s\n");
inline constexpr auto PASS_RATE = dos::cp866("Частота проходов %.6f Гц, в файле %s %ld Гц\n");
inline constexpr auto ALIASING = dos::cp866("Внимание: частоты выше %.3f Гц (половины частоты проходов) дают наложение спектров\n");
inline constexpr auto SWEEP_OVERFLOWS = dos::cp866("Внимание: переполнения на частотах: %d из %d, первая %d Гц\n");
inline constexpr auto SWEEP_STILL = dos::cp866("Внимание: выход не меняется на частотах: %d из %d, первая %d Гц (фаза не определена)\n");
inline constexpr auto SWEEP_STILL_OUTPUT = dos::cp866("Внимание: выход OUT%d не меняется на частотах: %d из %d, первая %d Гц (фаза не определена)\n");
inline constexpr auto SWEEP_CLIPPED = dos::cp866("Внимание: амплитуда %d мВ больше полной шкалы входа (%d мВ), синус ограничивается\n");
inline constexpr auto SWEEP_UNFITTED = dos::cp866("Внимание: на частоте %d Гц синус не выделить (она кратна половине частоты проходов)\n");
// A sweep's readouts of the gain, one line an output: the output and bode_summary's text.
inline constexpr auto BODE_READOUTS = dos::cp866("АЧХ OUT%d: %s\n");
// --step's readouts: the output and step_summary's text.
inline constexpr auto STEP_READOUTS = dos::cp866("Переходная OUT%d: %s\n");
inline constexpr auto RESPONSE_CLIPPED = dos::cp866("Внимание: амплитуда %d мВ больше полной шкалы входа (%d мВ), вход ограничивается\n");
inline constexpr auto RESPONSE_OVERFLOWS = dos::cp866("Внимание: переполнений: %lld\n");
// --plot-reference: the file and why it is refused (files::failure_text, or what is wrong in it).
inline constexpr auto REFERENCE_NOT_OPENED = dos::cp866("Файл характеристики %s не открывается: %s\n");
inline constexpr auto REFERENCE_BAD = dos::cp866("Файл характеристики %s не таблица sigdesign: %s\n");
inline constexpr auto SPECTRUM_PEAK = dos::cp866("OUT%d: пик %.3f Гц, %.2f дБ\n");
inline constexpr auto SPECTRUM_PEAK_DENSITY = dos::cp866("OUT%d: пик %.3f Гц, %.2f дБ/Гц\n");
inline constexpr auto SPECTRUM_SEGMENT =
    dos::cp866("Для --segments %d отрезок выходит в %lld проходов, нужно не меньше %lld\n");

inline constexpr auto DISTORTION_LENGTH =
    dos::cp866("Для --distortion после --settle осталось проходов: %lld, нужно от %lld до %lld\n");
inline constexpr auto DISTORTION_OVERFLOWS = dos::cp866("Внимание: переполнений за прогон: %lld\n");
inline constexpr auto DISTORTION_NO_TONE =
    dos::cp866("Тон %.3f Гц на OUT%d не выделить: он на нуле или на половине частоты проходов, или выход не меняется\n");
// The summary of --distortion: the tone, what was counted, the figures.
inline constexpr auto DISTORTION_TONE = dos::cp866("Тон %.3f Гц на OUT%d: %.2f дБ от полной шкалы\n");
inline constexpr auto DISTORTION_COUNTED = dos::cp866("Гармоники 2..%d (учтено: %d), полоса %.3f..%.3f Гц\n");
inline constexpr auto DISTORTION_FIGURES = dos::cp866(
    "КНИ %.2f дБ (%.4f %%)\nКНИ+Ш %.2f дБ (%.4f %%)\nОСШ %.2f дБ\nSINAD %.2f дБ\nSFDR %.2f дБ\nENOB %.2f бит\n");

inline constexpr auto TRANSFER_SOURCE = dos::cp866("Для --transfer вход IN%d должен получать --noise или --audio\n");
inline constexpr auto TRANSFER_LENGTH =
    dos::cp866("Для --transfer отрезок выходит в %lld проходов, нужно от %lld до %lld\n");

// Writes the messages of a run to its standard error.
class Messages {
 public:
  explicit Messages(std::FILE* err) : err_(err) {}

  // Writes a message and gives SIGRUN_USAGE, the status of every message but the
  // stops'. A message without arguments is written as it stands (no '%' is
  // interpreted); with arguments it is a format.
  int fail(std::string_view text) {
    dos::console_write(err_, text);
    return SIGRUN_USAGE;
  }
  template <typename Arg, typename... Args>
  int fail(const char* format, Arg arg, Args... args) {
    return fail(dos::format(format, arg, args...));
  }

  std::FILE* stream() const { return err_; }

 private:
  std::FILE* err_;
};

}  // namespace sigrun
