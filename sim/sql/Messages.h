#pragma once

// The server's own messages: number, severity, state and text as the real server sends them.

#include "sim/values/ServerMessage.h"

#include <string>

namespace sim::msg {

ServerMessage error(int32_t number, uint8_t severity, uint8_t state, std::u16string text);
ServerMessage info(int32_t number, uint8_t severity, uint8_t state, std::u16string text);

ServerMessage loginFailed(const std::u16string &user);                 // 18456
ServerMessage cannotOpenDatabase(const std::u16string &name);          // 4060
ServerMessage databaseChanged(const std::u16string &name, uint8_t state); // 5701
ServerMessage languageChanged();                                        // 5703

ServerMessage killOwnProcess();                   // 6104
ServerMessage notActiveProcess(int64_t spid);     // 6106
ServerMessage onlyUserProcesses();                // 6107
ServerMessage invalidProcessId(int64_t spid);     // 6101

ServerMessage invalidObject(const std::u16string &name);   // 208
ServerMessage invalidColumn(const std::u16string &name);   // 207
ServerMessage ambiguousColumn(const std::u16string &name); // 209
ServerMessage syntaxNear(const std::u16string &text);       // 102
ServerMessage syntaxNearKeyword(const std::u16string &text); // 156
ServerMessage unclosedQuote(const std::u16string &rest);     // 105
ServerMessage missingEndComment();                           // 113
ServerMessage procedureNotFound(const std::u16string &name); // 2812
ServerMessage noSuchDatabase(const std::u16string &name, bool modernText); // 911
ServerMessage notInGroupBy(const std::u16string &column);    // 8120
ServerMessage aggregateInGroupBy();                          // 144
ServerMessage noColumnName(int index, const std::u16string &alias); // 8155
ServerMessage orderPositionOutOfRange(int64_t position);    // 108
ServerMessage subqueryManyValues();                          // 512
ServerMessage divideByZero();                                // 8134
ServerMessage conversionFailed(const std::u16string &value, const std::u16string &type, bool modernText); // 245
ServerMessage commitWithoutBegin();                          // 3902
ServerMessage rollbackWithoutBegin();                        // 3903
ServerMessage deadlockVictim(int32_t spid);                  // 1205
ServerMessage lockTimeout();                                 // 1222
ServerMessage adHocCatalogUpdate();                          // 259
ServerMessage raiserrorSeverityTooHigh();                    // 2754
ServerMessage columnCountMismatch();                         // 213 / 110
ServerMessage stringTruncated();                             // 8152
ServerMessage userMessage(const std::u16string &text, int severity, int state); // 50000
ServerMessage serverPermissionDenied(const std::u16string &permission); // 300
ServerMessage noPermissionForAction();                                  // 297
ServerMessage faultInjected(const std::u16string &prefix);
ServerMessage variableDeclaredTwice(const std::u16string &name); // 134 (name without "@")
ServerMessage mustDeclareVariable(const std::u16string &name, uint8_t state = 2); // 137 (name as written, with "@")

} // namespace sim::msg
