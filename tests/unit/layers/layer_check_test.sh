#!/usr/bin/env bash
# The layer check against small trees with one include each, then against the real tree.
# Usage: layer_check_test.sh CHECK_SCRIPT SOURCE_ROOT
set -uo pipefail
check=$1
source_root=$2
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

if [ $failures -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case passed"
