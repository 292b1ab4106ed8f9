# The game window's input links the whole engine with the window layer (the client's
# key catcher and states, the renderer's exports).
set(win_test_libs "")
# Its game window is of the same class as the window tests' (which look theirs up by
# class) and it needs the foreground: one game-window test program at a time.
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK win_game_window)
