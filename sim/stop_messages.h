// The message of each stop code, as the console shows it and sigrun prints it:
// printf formats in CP866 that take the stop argument (instruction or input
// number) where they show one.
#pragma once

#include <array>
#include <string_view>

#include "dos/cp866.h"
#include "sim/machine_state.h"

namespace sim {

namespace stop_texts {
inline constexpr auto OVERFLOW_TEXT = dos::cp866("Возникла ситуация OVERFLOW");
inline constexpr auto TBL_UNDEFINED = dos::cp866("Не определен файл данных TBL ввода для входа IN%u");
inline constexpr auto TBL_EXHAUSTED = dos::cp866("Не хватило данных для TBL ввода для входа IN%u");
inline constexpr auto BAD_OPERAND_A = dos::cp866("Ошибочный код в операнде A команды %u");
inline constexpr auto BAD_OPERAND_B = dos::cp866("Ошибочный код в операнде B команды %u");
inline constexpr auto BAD_ALU = dos::cp866("Ошибочный код цифровой команды оператора %u");
inline constexpr auto NO_SINE_DATA = dos::cp866("Отсутствуют данные о вводе синусов для входа IN%u");
}  // namespace stop_texts

// Index = StopCode; entry 0 (no code) has no message.
inline constexpr std::array<std::string_view, 8> STOP_MESSAGES = {
    "",
    stop_texts::OVERFLOW_TEXT,
    stop_texts::TBL_UNDEFINED,
    stop_texts::TBL_EXHAUSTED,
    stop_texts::BAD_OPERAND_A,
    stop_texts::BAD_OPERAND_B,
    stop_texts::BAD_ALU,
    stop_texts::NO_SINE_DATA,
};

// The format for `code`, empty for 0 and for codes outside 1..7. Each entry is a
// zero-terminated literal, so data() may be passed to printf.
constexpr std::string_view stop_message(int code) {
  return code > 0 && code < static_cast<int>(STOP_MESSAGES.size()) ? STOP_MESSAGES[static_cast<size_t>(code)]
                                                                    : std::string_view{};
}

}  // namespace sim
