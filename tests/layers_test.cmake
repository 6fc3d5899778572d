# The layer order of the build, case by case: a file of one layer given a
# single include, checked with the owners and links this build's configure
# wrote. Run by ctest:
#   cmake -DZV_LAYER_DATA=<layers.cmake> -DZV_LAYER_CHECK_SCRIPT=<check_layers.cmake>
#         -DZV_SCRATCH=<folder> -P layers_test.cmake

cmake_minimum_required(VERSION 3.20)

# <including file>|<included header>|<the layer the check must refuse, or "ok">
set(cases
  # The command line links no screen.
  "src/cli/cli.cpp|setup/setup.h|zv_setup"
  "src/cli/cli.cpp|sites_screens/selection.h|zv_sites_screens"
  "src/cli/cli.cpp|sites_screens/listing_screen.h|zv_sites_screens"
  "src/cli/cli.cpp|picker/filelist.h|zv_picker"
  "src/cli/cli.cpp|colors/colors.h|zv_colors"
  "src/cli/cli.cpp|editor/editor.h|zv_editor"
  "src/cli/cli.cpp|shell/shell.h|zv_shell"
  "src/cli/cli.cpp|run_screen/run_screen.h|zv_run_screen"
  "src/cli/check.cpp|run_screen/progress_panel.h|zv_run_screen"
  # What it does use is data.
  "src/cli/check.cpp|intermod/run.h|ok"
  "src/cli/check.cpp|intermod/passband.h|ok"
  "src/cli/check.cpp|report/report.h|ok"
  "src/cli/check.cpp|sites/listing.h|ok"
  "src/cli/check.cpp|sites/sitefiles.h|ok"
  "src/cli/check.cpp|engine/engine.h|ok"
  "src/cli/check.cpp|formats/sink.h|ok"
  # The formats stand below the commands and their options, and on the run.
  "src/formats/sink.cpp|cli/options.h|zv_cli"
  "src/formats/html.cpp|cli/suggest.h|zv_cli"
  "src/formats/sink_report.cpp|run_screen/run_screen.h|zv_run_screen"
  "src/formats/sink_report.cpp|intermod/run.h|ok"
  "src/formats/html.cpp|study/levels.h|ok"
  # The data reaches no screen, even beside the folder of its screens.
  "src/sites/listing.cpp|sites_screens/listing_screen.h|zv_sites_screens"
  "src/sites/sitefiles.cpp|picker/directory.h|zv_picker"
  "src/intermod/run.cpp|setup/setup.h|zv_setup"
  "src/intermod/batch.cpp|run_screen/progress_panel.h|zv_run_screen"
  "src/report/report.cpp|intermod/batch.h|zv_intermod"
  "src/engine/engine.cpp|intermod/run.h|zv_intermod"
  "src/engine/engine.cpp|sites/sitefiles.h|zv_sites"
  # The site model stands below the engine and the commands that use it.
  "src/site/site.cpp|engine/engine.h|zv_engine"
  "src/site/channels.cpp|formats/formats.h|zv_formats"
  "src/site/site.cpp|sites/sitefiles.h|ok"
  "src/site/site.cpp|study/levels.h|zv_study"
  # The study stands on the site and below the formats.
  "src/study/levels.cpp|site/site.h|ok"
  "src/study/levels.cpp|formats/formats.h|zv_formats"
  "src/study/levels.cpp|screen/console.h|zv_screen"
  # The engine, the site model and the formats reach neither the screen nor
  # its keys: the machine's services are all they see of the platform.
  "src/engine/windows.cpp|screen/console.h|zv_screen"
  # The planner stands on the engine alone, below the commands.
  "src/plan/search.cpp|cli/options.h|zv_cli"
  "src/plan/search.cpp|formats/formats.h|zv_formats"
  "src/plan/search.cpp|screen/console.h|zv_screen"
  "src/plan/ledger.cpp|engine/products.h|ok"
  # Nor do they see the interactive program's records.
  "src/engine/engine.cpp|state/state.h|zv_state"
  "src/engine/sweep_transmitter.cpp|state/state.h|zv_state"
  "src/engine/engine.cpp|dialogs/keys.h|zv_dialogs"
  "src/common/numbers.cpp|screen/console.h|zv_screen"
  "src/common/numbers.cpp|dialogs/problem.h|zv_dialogs"
  "src/sites/sitefiles.cpp|screen/console.h|zv_screen"
  "src/site/strictsites.cpp|screen/console.h|zv_screen"
  "src/site/channels.cpp|screen/console.h|zv_screen"
  "src/site/site.cpp|screen/console.h|zv_screen"
  "src/site/site.cpp|dialogs/keys.h|zv_dialogs"
  "src/formats/formats.cpp|screen/console.h|zv_screen"
  "src/formats/html.cpp|screen/console.h|zv_screen"
  "src/formats/svg.cpp|screen/console.h|zv_screen"
  "src/report/report.cpp|screen/console.h|zv_screen"
  "src/intermod/run.cpp|screen/console.h|zv_screen"
  "src/intermod/batch.cpp|dialogs/keys.h|zv_dialogs"
  "src/cli/check.cpp|screen/console.h|zv_screen"
  "src/cli/cli.cpp|console_testing/headless.h|zv_console_testing"
  # Nor do the services themselves.
  "src/services/disk.cpp|screen/console.h|zv_screen"
  "src/services/printer.cpp|screen/console.h|zv_screen"
  "src/engine/windows.cpp|services/services.h|ok"
  "src/report/report.cpp|services/services.h|ok"
  "src/formats/svg.cpp|services/printer.h|ok"
  # The screens stand on the data.
  "src/run_screen/run_screen.cpp|screen/console.h|ok"
  "src/run_screen/run_screen.cpp|dialogs/problem.h|ok"
  "src/colors/colors.cpp|dialogs/keys.h|ok"
  "src/terminal/terminal.cpp|screen/console.h|ok"
  "src/setup/setup.cpp|sites_screens/selection.h|ok"
  "src/setup/setup.cpp|intermod/run.h|ok"
  "src/setup/setup.cpp|run_screen/run_screen.h|ok"
  "src/sites_screens/selection.cpp|picker/filelist.h|ok"
  "src/editor/editor.cpp|sites_screens/selection.h|ok"
  "src/editor/editor.cpp|setup/setup.h|zv_setup")

set(wrong "")
set(number 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 header)
  list(GET fields 2 refused)
  math(EXPR number "${number} + 1")
  set(tree ${ZV_SCRATCH}/${number})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/${file} "#include \"${header}\"\n")
  file(WRITE ${tree}/src/${header} "")
  file(WRITE ${tree}/layers.cmake "include(${ZV_LAYER_DATA})\nset(ZV_FILES \"${file}\")\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DZV_LAYER_DATA=${tree}/layers.cmake -DZV_SOURCE_DIR=${tree}
      -P ${ZV_LAYER_CHECK_SCRIPT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(refused STREQUAL "ok")
    if(NOT result EQUAL 0)
      string(APPEND wrong "${file} including ${header} was refused:\n${output}\n")
    endif()
  elseif(result EQUAL 0)
    string(APPEND wrong "${file} including ${header} passed; ${refused} must be refused\n")
  elseif(NOT output MATCHES "${file}:1: error: includes src/${header}, but [^ ]+ does not link to ${refused} ")
    string(APPEND wrong "${file} including ${header} was refused, but not for ${refused}:\n${output}\n")
  endif()
endforeach()

if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "${wrong}")
endif()
