#!/usr/bin/env python3
"""The layer check on small trees: which includes it lets through and how it names a broken rule."""

import shutil
import tempfile
import unittest
from pathlib import Path

import check_includes

ARCHITECTURE = """# Layers

| folder | holds | may use |
|---|---|---|
| `platform/` | processes, files | Qt Core |
| `android/` | the adapter | `platform` |
| `storage/` | the ledger | `platform`, SQLite |
| `engine/` | the backup | `storage`, `android` |
| `services/` | the cloud clients | `storage` |
| `store/` | the state | `engine`, `services` |
| `ui/device/`, `ui/settings/` | the pages | `store` |
| `ui/shell/` | the windows | `ui/device`, `ui/settings` |

Test folders:

| folder | holds | may use |
|---|---|---|
| `tests/support/` | the fake phone | `platform` |
| `tests/ui/support/` | the views' fixture | `ui/shell`, `tests/support` |
"""

# One header per folder, each including nothing: the includes under test come from the cases.
TREE = [
    "src/platform/Clock.h",
    "src/android/Adapter.h",
    "src/storage/Ledger.h",
    "src/engine/Engine.h",
    "src/services/Http.h",
    "src/store/Store.h",
    "src/ui/device/Page.h",
    "src/ui/settings/Pane.h",
    "src/ui/shell/Shell.h",
    "tests/support/FakePhone.h",
    "tests/engine/BackupFixture.h",
    "tests/store/StoreFixture.h",
    "tests/ui/support/UiFixture.h",
]


def tree(test: unittest.TestCase, files: dict[str, str], architecture: str = ARCHITECTURE) -> Path:
    root = Path(tempfile.mkdtemp(prefix="layers-"))
    test.addCleanup(shutil.rmtree, root)
    (root / "ARCHITECTURE.md").write_text(architecture, encoding="utf-8")
    for path in TREE:
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text("#pragma once\n", encoding="utf-8")
    for path, text in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text, encoding="utf-8")
    return root


class AllowedIncludes(unittest.TestCase):
    def test_includes_the_tables_allow_pass(self):
        cases = [
            ("own folder", "src/engine/Engine.cpp", '#include "engine/Engine.h"'),
            ("a folder it names", "src/engine/Run.cpp", '#include "storage/Ledger.h"'),
            ("a folder below what it names", "src/store/Store.cpp", '#include "platform/Clock.h"'),
            ("both folders of a shared row", "src/ui/shell/Shell.cpp", '#include "ui/settings/Pane.h"'),
            ("a file beside it", "src/engine/Run.cpp", '#include "Engine.h"'),
            ("an outside library", "src/storage/Ledger.cpp", "#include <sqlite3.h>"),
            ("a test of its own library", "tests/engine/run_test.cpp", '#include "engine/Engine.h"'),
            ("a fixture of a library below", "tests/store/store_test.cpp", '#include "engine/BackupFixture.h"'),
            ("the support of all tests", "tests/android/adb_test.cpp", '#include "support/FakePhone.h"'),
            ("the support of the views' tests", "tests/ui/device/page_test.cpp", '#include "ui/support/UiFixture.h"'),
            ("the views' support on a store fixture", "tests/ui/support/UiFixture.cpp",
             '#include "store/StoreFixture.h"'),
        ]
        for name, path, include in cases:
            with self.subTest(name):
                self.assertEqual(check_includes.check(tree(self, {path: include + "\n"})), [])


class BrokenRules(unittest.TestCase):
    def test_each_broken_rule_names_file_line_and_rule(self):
        cases = [
            ("upward", "src/platform/Lock.cpp", '#include "store/Store.h"',
             "src/platform/Lock.cpp:2: #include \"store/Store.h\" reaches store/, which platform/ may not use "
             "(platform/ may use: nothing of ours;"),
            ("sideways", "src/services/Http.cpp", '#include "android/Adapter.h"',
             "src/services/Http.cpp:2: #include \"android/Adapter.h\" reaches android/, which services/ may not use "
             "(services/ may use: platform, storage;"),
            ("from a view to the shell", "src/ui/device/Page.cpp", '#include "ui/shell/Shell.h"',
             "reaches ui/shell/, which ui/device/ may not use"),
            ("angle brackets", "src/android/Adapter.cpp", "#include <engine/Engine.h>",
             "src/android/Adapter.cpp:2: #include <engine/Engine.h> reaches engine/"),
            ("a header that is gone", "src/storage/Ledger.cpp", '#include "engine/Gone.h"',
             "src/storage/Ledger.cpp:2: #include \"engine/Gone.h\" reaches engine/"),
            ("a test reaching up", "tests/storage/ledger_test.cpp", '#include "engine/Engine.h"',
             "reaches engine/, which tests/storage/ may not use (storage/ may use: platform;"),
            ("a fixture of a library above", "tests/android/adb_test.cpp", '#include "engine/BackupFixture.h"',
             "reaches tests/engine/, which tests/android/ may not use"),
            ("the views' support outside the views", "tests/engine/run_test.cpp",
             '#include "ui/support/UiFixture.h"', "reaches tests/ui/support/, which tests/engine/ may not use"),
            ("a folder without a row", "src/tools/Tool.cpp", '#include "platform/Clock.h"',
             "src/tools/Tool.cpp: its folder has no row in the layer tables"),
        ]
        for name, path, include, expected in cases:
            with self.subTest(name):
                problems = check_includes.check(tree(self, {path: "// first line\n" + include + "\n"}))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])

    def test_a_use_further_down_the_tables_is_refused(self):
        upward = ARCHITECTURE.replace("| `android/` | the adapter | `platform` |",
                                      "| `android/` | the adapter | `platform`, `engine` |")
        with self.assertRaisesRegex(check_includes.TableError, "`engine` is not a folder further up"):
            check_includes.check(tree(self, {}, upward))

    def test_the_exit_status_tells_a_broken_rule_from_a_clean_tree(self):
        clean = tree(self, {"src/engine/Engine.cpp": '#include "engine/Engine.h"\n'})
        broken = tree(self, {"src/platform/Lock.cpp": '#include "store/Store.h"\n'})
        self.assertEqual(check_includes.main(["check", str(clean)]), 0)
        self.assertEqual(check_includes.main(["check", str(broken)]), 1)


if __name__ == "__main__":
    unittest.main()
