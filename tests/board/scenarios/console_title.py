# The terminal title on the console the outside interface reads (the debug UART).
import re


def titles(text):
    return re.findall(r"\x1b\]0;(.*?)\x1b\\", text)


def typed(board, line):
    board.write(line + "\r")
    assert board.wait_serial(">>> ", 5000)
    return board.read()


def test_status_bar_console_off_keeps_titles_off(board):
    out = typed(board, "import supervisor; supervisor.status_bar.console = False")
    assert titles(out) == [""], out            # the old title is cleared once
    board.write("\x04")
    assert board.wait_serial("Press any key", 10000)
    out = board.read()
    assert "code.py output:" in out and titles(out) == [], out
    board.write("\r")
    assert board.wait_serial(">>> ", 5000)
    board.read()
    out = typed(board, "import supervisor; supervisor.status_bar.console = True")
    assert titles(out) and titles(out)[-1].endswith("REPL | 0.1.0"), repr(out)
