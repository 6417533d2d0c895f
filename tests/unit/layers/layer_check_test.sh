#!/usr/bin/env bash
# The layer check against small trees with one include each, small lists of links with one link each,
# then against the real tree and the real build's links.
# Usage: layer_check_test.sh CHECK_SCRIPT SOURCE_ROOT [LINKS_FILE]
set -uo pipefail
check=$1
source_root=$2
real_links=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with one header in each layer, every one of them keeping to the rules.
make_tree() {
  local tree=$1 f
  for f in app/MessageUnit.h app/program/main.cpp data/Model.h ui/View.h platform/win/Win.h platform/vcl/Vcl.h \
           platform/db/Db.h platform/network/Probe.h platform/login/Login.h platform/widgets/Widget.h platform/grid/Grid.h sim/tds/Packet.h sim/engine/Engine.h \
           sim/engine/EngineConfig.h sim/engine/Executor.h sim/eval/Query.h sim/net/Server.h sim/sql/SqlAst.h \
           sim/model/SystemTables.h sim/text/Text.h sim/values/Value.h sim/fuzz/Corpus.h \
           tests/support/Helper.h bench/support/Spread.h; do
    mkdir -p "$tree/$(dirname "$f")"
    echo '#pragma once' >"$tree/$f"
  done
  # A folder that no rule restricts, on the engine's boundary: a cycle needs only the way back.
  echo '#include "sim/engine/Engine.h"' >>"$tree/sim/fuzz/Corpus.h"
}

# expect_case NAME FILE INCLUDE_LINE ok|fail [TEXT]: FILE gets INCLUDE_LINE as its third line; the check
# passes, or fails with a line that holds TEXT.
expect_case() {
  local name=$1 file=$2 line=$3 want=$4 text=${5:-} tree out rc
  tree="$work/$(echo "$name" | tr -c 'A-Za-z0-9\n' '_')"
  make_tree "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '// fixture\n\n%s\n' "$line" >>"$tree/$file"
  out=$("$check" "$tree" 2>&1)
  rc=$?
  if [ "$want" = ok ]; then
    if [ $rc -ne 0 ]; then
      echo "FAIL $name: expected to pass, got $rc:"; echo "$out"; failures=$((failures + 1))
    fi
  elif [ $rc -ne 1 ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: expected exit 1 with \"$text\", got $rc:"; echo "$out"; failures=$((failures + 1))
  fi
}

# Forbidden arrows: the message names file, line and the arrow.
expect_case "data includes ui" data/Rows.cpp '#include "ui/View.h"' fail 'data/Rows.cpp:3: data -> ui (ui/View.h)'
expect_case "data includes the grid" data/Rows.cpp '#include "platform/grid/Grid.h"' fail \
  'data/Rows.cpp:3: data -> platform/grid'
expect_case "data includes widgets" data/Model.h '#include "platform/widgets/Widget.h"' fail \
  'data/Model.h:4: data -> platform/widgets'
expect_case "data includes ui by a relative path" data/Rows.cpp '#include "../ui/View.h"' fail 'data -> ui (ui/View.h)'
expect_case "data includes ui in angle brackets" data/Rows.cpp '#  include <ui/View.h>' fail 'data -> ui'
expect_case "platform includes data" platform/db/Query.cpp '#include "data/Model.h"' fail 'platform/db -> data'
expect_case "platform includes app" platform/vcl/App.cpp '#include "app/MessageUnit.h"' fail 'platform/vcl -> app'
expect_case "platform upwards inside itself" platform/db/Query.cpp '#include "platform/grid/Grid.h"' fail \
  'platform/db -> platform/grid'
expect_case "platform bottom upwards" platform/win/Atom.cpp '#include "../vcl/Vcl.h"' fail 'platform/win -> platform/vcl'
expect_case "app unit includes data" app/DataUnit.cpp '#include "data/Model.h"' fail 'app -> data'
expect_case "ui includes the main routine" ui/View.cpp '#include "app/program/main.cpp"' fail 'ui -> app/program'
expect_case "simulator includes the platform" sim/tds/Packet.cpp '#include "platform/win/Win.h"' fail \
  'sim -> platform/win'
expect_case "simulator's network side includes the evaluation" sim/net/Session.cpp '#include "sim/eval/Query.h"' fail \
  'sim/net/Session.cpp:3: sim/net -> sim/eval (sim/eval/Query.h)'
expect_case "simulator's protocol includes the engine's inside" sim/tds/Tokens.cpp '#include "sim/engine/Executor.h"' fail \
  'sim/tds -> sim/engine (sim/engine/Executor.h)'
expect_case "simulator's language includes the evaluation" sim/sql/Parser.cpp '#include "../eval/Query.h"' fail \
  'sim/sql -> sim/eval (sim/eval/Query.h)'
expect_case "simulator's model includes the evaluation" sim/model/Catalog.cpp '#include "sim/eval/Query.h"' fail \
  'sim/model/Catalog.cpp:3: sim/model -> sim/eval (sim/eval/Query.h)'
expect_case "simulator's language includes the engine's boundary" sim/sql/SqlAst.h '#include "sim/engine/Engine.h"' fail \
  'sim/sql -> sim/engine (sim/engine/Engine.h)'
expect_case "simulator's vocabulary includes the language" sim/values/Value.h '#include "sim/sql/SqlAst.h"' fail \
  'sim/values -> sim/sql'
expect_case "two of the simulator's folders include each other" sim/engine/Executor.cpp '#include "sim/fuzz/Corpus.h"' fail \
  "the simulator's folders include each other"
expect_case "simulator's text includes the protocol" sim/text/Utf.cpp '#include "sim/tds/Packet.h"' fail 'sim/text -> sim/tds'
expect_case "program includes the simulator" ui/View.cpp '#include "sim/tds/Packet.h"' fail 'ui -> sim'
expect_case "program includes a test helper" data/Rows.cpp '#include "tests/support/Helper.h"' fail 'data -> tests'
expect_case "a platform folder without a place" platform/report/Dialog.cpp '#include "platform/db/Db.h"' fail \
  'platform/report has no place'
expect_case "the login dialog includes the network module" platform/login/Login.cpp \
  '#include "platform/network/Probe.h"' fail 'platform/login -> platform/network'
expect_case "data access includes the network module" platform/db/Query.cpp '#include "platform/network/Probe.h"' fail \
  'the network module is loaded, never included'
expect_case "data access includes the login dialog" platform/db/Query.cpp '#include "platform/login/Login.h"' fail \
  'platform/db -> platform/login'
expect_case "the platform reads a variable of the program" platform/db/Query.cpp \
  'const char *kServer = "TARNWICK_SERVER";' fail 'platform/db/Query.cpp:3: the platform knows nothing of the program'
expect_case "the platform names the program's settings" platform/login/Login.cpp \
  'QSettings settings(QStringLiteral("Tarnwick"), QStringLiteral("Tarnwick"));' fail \
  'platform/login/Login.cpp:3: the platform knows nothing of the program'
expect_case "the platform names the program in lower case" platform/db/Files.cpp \
  'const QString kTemplate = QStringLiteral("tarnwick-odbc-XXXXXX.ini");' fail \
  'platform/db/Files.cpp:3: the platform knows nothing of the program'
expect_case "data includes the login dialog" data/Rows.cpp '#include "platform/login/Login.h"' fail \
  "data -> platform/login (platform/login/Login.h): data reaches the login dialog through the platform's login prompt"

# Forbidden system includes: a Qt module or a library that the folder may not use, by any spelling.
expect_case "data access includes a widget" platform/db/Query.cpp '#include <QtWidgets/QMessageBox>' fail \
  'platform/db/Query.cpp:3: platform/db -> <QtWidgets/QMessageBox> (QtWidgets)'
expect_case "data access includes a socket by its class name" platform/db/Query.cpp '#include <QTcpSocket>' fail \
  'platform/db -> <QTcpSocket> (QtNetwork)'
expect_case "the data module includes a widget" data/Rows.cpp '#include <QWidget>' fail 'data -> <QWidget> (QtWidgets)'
expect_case "the data module includes OpenSSL" data/Rows.cpp '#include <openssl/ssl.h>' fail 'data -> <openssl/ssl.h> (openssl)'
expect_case "the login dialog includes Kerberos" platform/login/Login.cpp '#include <krb5.h>' fail \
  'platform/login -> <krb5.h> (kerberos)'
expect_case "the simulator includes Qt" sim/tds/Packet.cpp '#include <QString>' fail 'sim -> <QString> (QtCore)'
expect_case "the program includes a test framework" ui/View.cpp '#include <gtest/gtest.h>' fail 'ui -> <gtest/gtest.h> (tests)'
expect_case "a program folder without its line" app/reporter/main.cpp '#include <QString>' fail \
  'app/reporter has no line in SYSTEM_USES'
# The headless exporter: Qt Core, yaml-cpp and cpp-httplib, nothing of widgets or Qt Gui.
expect_case "the exporter includes yaml and httplib" app/exporter/main.cpp \
  "$(printf '#include <QString>\n#include <yaml-cpp/yaml.h>\n#include <httplib.h>')" ok
expect_case "the exporter includes widgets" app/exporter/main.cpp '#include <QWidget>' fail 'app/exporter -> <QWidget> (QtWidgets)'
expect_case "the exporter includes Qt Gui" app/exporter/main.cpp '#include <QImage>' fail 'app/exporter -> <QImage> (QtGui)'

# Allowed arrows.
expect_case "ui includes data and the grid" ui/View.cpp "$(printf '#include "data/Model.h"\n#include "platform/grid/Grid.h"')" ok
expect_case "data includes app's unit and db" data/Rows.cpp "$(printf '#include "app/MessageUnit.h"\n#include "platform/db/Db.h"')" ok
expect_case "data includes its own folder" data/Rows.cpp '#include "Model.h"' ok
expect_case "login dialog includes data access" platform/login/Login.cpp '#include "platform/db/Db.h"' ok
expect_case "the network module includes data access" platform/network/Probe.cpp "$(printf '#include "Probe.h"\n#include "platform/db/Db.h"')" ok
expect_case "grid includes what lies below" platform/grid/Grid.cpp "$(printf '#include "Grid.h"\n#include "platform/db/Db.h"\n#include "platform/widgets/Widget.h"')" ok
expect_case "main routine includes every layer" app/program/Start.cpp "$(printf '#include "ui/View.h"\n#include "data/Model.h"')" ok
expect_case "simulator includes itself" sim/engine/Engine.cpp '#include "sim/tds/Packet.h"' ok
expect_case "simulator's network side includes the engine's boundary" sim/net/Server.cpp "$(printf '#include "sim/engine/Engine.h"\n#include "sim/engine/EngineConfig.h"')" ok
expect_case "simulator's engine includes its evaluation" sim/engine/Executor.cpp "$(printf '#include "Executor.h"\n#include "sim/eval/Query.h"')" ok
expect_case "simulator's evaluation includes the language and the model" sim/eval/Expressions.cpp "$(printf '#include "sim/sql/SqlAst.h"\n#include "sim/model/SystemTables.h"\n#include "sim/text/Text.h"')" ok
expect_case "simulator's model and protocol include the vocabulary" sim/model/Catalog.cpp '#include "sim/values/Value.h"' ok
expect_case "simulator's protocol includes the vocabulary" sim/tds/Tokens.cpp '#include "../values/Value.h"' ok
expect_case "tests include anything" tests/support/Helper.cpp "$(printf '#include "sim/tds/Packet.h"\n#include "ui/View.h"')" ok
expect_case "system and generated headers" data/Rows.cpp "$(printf '#include <QString>\n#include "moc_Rows.cpp"')" ok
expect_case "data reads the program's variables" data/Rows.cpp 'const char *kServer = "TARNWICK_SERVER";' ok
expect_case "an include in a comment" data/Rows.cpp '// #include "ui/View.h"' ok
expect_case "the network module includes Qt Network, OpenSSL and Kerberos" platform/network/Probe.cpp \
  "$(printf '#include <QTcpSocket>\n#include <openssl/ssl.h>\n#include <gssapi/gssapi.h>')" ok
expect_case "the data access includes ODBC and Qt Core" platform/db/Query.cpp \
  "$(printf '#include <sqlext.h>\n#include <QtCore/QString>\n#include <QString>')" ok
expect_case "the grid includes widgets" platform/grid/Grid.cpp "$(printf '#include <QTableView>\n#include <QtWidgets/QHeaderView>')" ok
expect_case "the simulator includes Asio, OpenSSL and the standard library" sim/net/Server.cpp \
  "$(printf '#include <asio.hpp>\n#include <openssl/ssl.h>\n#include <vector>\n#include <sys/socket.h>')" ok

# Links, from a list as cmake/Layers.cmake writes it: "target folder linked...". Each case adds one line
# to a list that keeps to the layers.
base_links='platform_win platform/win Qt6::Core Qt6::Gui PkgConfig::XCB
platform_vcl platform/vcl Qt6::Core
platform_db platform/db platform_vcl Qt6::Core PkgConfig::ODBC
platform_network_code platform/network platform_db Qt6::Core Qt6::Network OpenSSL::SSL PkgConfig::KRB5
platform_network platform/network platform_network_code
platform_login platform/login platform_db platform_vcl Qt6::Core Qt6::Widgets
platform_widgets platform/widgets platform_vcl platform_win Qt6::Widgets Qt6::Svg PkgConfig::FONTCONFIG
platform_grid platform/grid platform_db platform_vcl Qt6::Widgets
tarnwick_messages app platform_win
tarnwick_data data tarnwick_messages platform_db platform_win Qt6::Core
tarnwick_ui ui tarnwick_data platform_widgets platform_grid Qt6::Widgets Qt6::Svg
tarnwick app/program tarnwick_ui tarnwick_data platform_login Qt6::DBus
sim_net sim sim_tds OpenSSL::SSL Threads::Threads
sim_tds sim sim_text
sim_text sim
some_tests tests/unit/db tarnwick_data platform_network_code Qt6::Network GTest::gtest'
# expect_links NAME LINE ok|fail [TEXT]
expect_links() {
  local name=$1 line=$2 want=$3 text=${4:-} tree out rc
  tree="$work/links_$(echo "$name" | tr -c 'A-Za-z0-9\n' '_')"
  make_tree "$tree"
  printf '%s\n%s\n' "$base_links" "$line" >"$tree/links.txt"
  out=$(LAYER_LINKS="$tree/links.txt" "$check" "$tree" 2>&1)
  rc=$?
  if [ "$want" = ok ]; then
    if [ $rc -ne 0 ]; then
      echo "FAIL $name: expected to pass, got $rc:"; echo "$out"; failures=$((failures + 1))
    fi
  elif [ $rc -ne 1 ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: expected exit 1 with \"$text\", got $rc:"; echo "$out"; failures=$((failures + 1))
  fi
}
expect_links "the list as it is" '' ok
expect_links "the data module links widgets" 'tarnwick_data_extra data Qt6::Widgets' fail \
  'tarnwick_data_extra (data) links Qt6::Widgets (QtWidgets): data uses only what SYSTEM_USES names for it'
expect_links "the data module links the login dialog" 'tarnwick_data_extra data platform_login' fail \
  "tarnwick_data_extra (data) links platform_login (platform/login): data -> platform/login"
expect_links "data access links Qt Network" 'platform_db_extra platform/db Qt6::Network' fail \
  'platform_db_extra (platform/db) links Qt6::Network (QtNetwork)'
expect_links "the login dialog links the network module's code" 'platform_login_extra platform/login platform_network_code' fail \
  'the network module is loaded, never included'
expect_links "the program links Qt Network" 'tarnwick_extra app/program Qt6::Network' fail \
  'tarnwick_extra (app/program) links Qt6::Network (QtNetwork)'
expect_links "the exporter links Qt Gui" 'tarnwick-exporter_extra app/exporter Qt6::Gui' fail \
  'tarnwick-exporter_extra (app/exporter) links Qt6::Gui (QtGui)'
expect_links "the exporter links widgets" 'tarnwick_exporter_core_extra app/exporter Qt6::Widgets' fail \
  'tarnwick_exporter_core_extra (app/exporter) links Qt6::Widgets (QtWidgets)'
expect_links "the simulator links Qt" 'sim_extra sim Qt6::Core' fail 'sim_extra (sim) links Qt6::Core (QtCore)'
expect_links "the simulator links the platform" 'sim_extra sim platform_vcl' fail 'the simulator shares no code with the program'
expect_links "vcl links widgets" 'platform_vcl_extra platform/vcl Qt6::Widgets' fail 'platform_vcl_extra (platform/vcl) links Qt6::Widgets'
expect_links "the program links a test framework" 'tarnwick_extra app/program GTest::gtest' fail '(tests)'
expect_links "a library of no family" 'platform_db_extra platform/db PkgConfig::SOMETHING' fail \
  'links PkgConfig::SOMETHING, which no family of LINK_FAMILIES names'

# The real tree keeps to its layers; the same tree with one wrong include does not.
if ! out=$("$check" "$source_root" 2>&1); then
  echo "FAIL the real tree:"; echo "$out"; failures=$((failures + 1))
fi
copy="$work/copy"
mkdir -p "$copy"
(cd "$source_root" && tar -cf - --exclude=./build --exclude=./.git app data ui platform sim) | (cd "$copy" && tar -xf -)
printf '#include "ui/MainForm.h"\n' >>"$copy/data/DModule.cpp"
out=$("$check" "$copy" 2>&1)
if [ $? -ne 1 ] || ! grep -q '^data/DModule.cpp:[0-9]*: data -> ui (ui/MainForm.h)' <<<"$out"; then
  echo "FAIL a copy of the tree with data including ui:"; echo "$out"; failures=$((failures + 1))
fi
printf 'const char *kUser = "TARNWICK_USER";\n' >>"$copy/platform/db/MSConnection.cpp"
out=$("$check" "$copy" 2>&1)
if [ $? -ne 1 ] || ! grep -q '^platform/db/MSConnection.cpp:[0-9]*: the platform knows nothing of the program' <<<"$out"; then
  echo "FAIL a copy of the tree whose data access reads a variable of the program:"; echo "$out"; failures=$((failures + 1))
fi

if [ -n "$real_links" ]; then
  if ! out=$(LAYER_LINKS="$real_links" "$check" "$source_root" 2>&1); then
    echo "FAIL the real build's links:"; echo "$out"; failures=$((failures + 1))
  fi
  # The same links with one wrong one.
  { cat "$real_links"; echo "tarnwick_data data platform_login Qt6::Widgets"; } >"$work/wrong_links.txt"
  out=$(LAYER_LINKS="$work/wrong_links.txt" "$check" "$source_root" 2>&1)
  if [ $? -ne 1 ] || ! grep -q '^tarnwick_data (data) links platform_login' <<<"$out" \
     || ! grep -q '^tarnwick_data (data) links Qt6::Widgets' <<<"$out"; then
    echo "FAIL the real build's links with the data module linking the login dialog:"; echo "$out"; failures=$((failures + 1))
  fi
fi
printf '#include <QtNetwork/QTcpSocket>\n' >>"$copy/platform/db/MSQuery.cpp"
out=$("$check" "$copy" 2>&1)
if [ $? -ne 1 ] || ! grep -q '^platform/db/MSQuery.cpp:[0-9]*: platform/db -> <QtNetwork/QTcpSocket> (QtNetwork)' <<<"$out"; then
  echo "FAIL a copy of the tree whose data access includes a socket:"; echo "$out"; failures=$((failures + 1))
fi

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case passed"
