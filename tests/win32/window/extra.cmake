# The game window's tests link the whole engine with the window layer (the client's
# mode table and key states, the renderer's exports).
set(win_test_libs "")
# The tests find the game window by its class: no other game-window test program may
# have one open meanwhile.
set_tests_properties(${name} PROPERTIES RESOURCE_LOCK win_game_window)
