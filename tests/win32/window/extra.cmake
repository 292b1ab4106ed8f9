# The game window's tests link the whole engine with the window layer (the client's
# mode table and key states, the renderer's exports).
set(win_test_libs "")
