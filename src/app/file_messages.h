// SPDX-License-Identifier: GPL-3.0-or-later
// The message-line texts of the file outcomes that carry more than a fixed
// sentence: each fits the 58 characters of the message line, shortening the
// part that may give way (a file name from its left, the reason of a format
// error), never the rest.
#pragma once

#include <string>

#include "core/operator.h"

struct UnitContext;

// The width of the message line.
inline constexpr std::size_t kMessageLineWidth = 58;

// "Нет доступа к файлу <Name>" (FileNoAccess).
std::string NoAccessText(const Report& r);

// "<Name> не является обычным файлом" (FileNotRegular).
std::string NotRegularText(const Report& r);

// "Файл больше 16 МБ" for the page limit in force; a lowered one in КБ
// (FileNoMemory).
std::string TooBigText(UnitContext& u);

// "Некорректный формат файла, строка <Line>: <what is wrong>" (FileFormatBad).
std::string FormatBadText(const Report& r);
