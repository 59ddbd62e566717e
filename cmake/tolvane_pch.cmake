# Precompiled headers: the Qt, GoogleTest and standard headers that nearly every file of a
# target includes, parsed once per target instead of once per file. A Qt header costs a second
# or more per file on our two cores; most of our files include several.
#
# tolvane_precompile_headers(<target> [QT_CORE] [QT_NETWORK] [QT_WIDGETS] [QT_TEST] [GTEST])
#
# Name only what the target can include (its include paths): the headers are forced into every
# file of the target. Each target gets its own header, built with its own flags and macros (Qt's
# headers test QT_WIDGETS_LIB and the like), so that GCC never rejects it as built differently.
# Files still include what they use: builds without precompiled headers must keep working.

# Off by default: measured on a fresh clone with a warm ccache, every file that takes a
# precompiled header missed the cache (the header built in another folder differs byte for
# byte), so the warm build was nearly as slow as a cold one. A cold build alone gains about a
# fifth of its compile time. -DTOLVANE_PCH=ON (GCC only) for a long-lived build folder.
option(TOLVANE_PCH "Precompile the Qt, GoogleTest and standard headers (GCC)" OFF)
if(TOLVANE_PCH AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "TOLVANE_PCH needs GCC")
endif()

# ccache takes a precompiled header's compile from the cache only when the preprocessed text
# names the header (GCC's -fpch-preprocess) and it is told to trust the header's macros and
# time stamps (the sloppiness set with the launcher in CMakeLists.txt).
if(TOLVANE_PCH AND TOLVANE_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fpch-preprocess)
endif()

function(tolvane_precompile_headers target)
  if(NOT TOLVANE_PCH)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT_CORE;QT_NETWORK;QT_WIDGETS;QT_TEST;GTEST" "" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvane_precompile_headers(${target}): unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(headers <algorithm> <array> <cstdint> <functional> <map> <memory> <optional> <string>
              <string_view> <vector>)
  if(arg_QT_CORE OR arg_QT_NETWORK OR arg_QT_WIDGETS OR arg_QT_TEST)
    list(APPEND headers <QByteArray> <QCoreApplication> <QDir> <QFile> <QObject> <QString>
         <QStringList> <QTemporaryDir> <QTimer>)
  endif()
  if(arg_QT_NETWORK)
    list(APPEND headers <QHostAddress> <QNetworkDatagram> <QUdpSocket>)
  endif()
  if(arg_QT_WIDGETS)
    list(APPEND headers <QApplication> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QMainWindow>
         <QPushButton> <QWidget>)
  endif()
  if(arg_QT_TEST)
    list(APPEND headers <QtTest>)
  endif()
  if(arg_GTEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
