# The game window's input links the whole engine with the window layer (the client's
# key catcher and states, the renderer's exports).
set(win_test_libs "")
