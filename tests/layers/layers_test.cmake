# The layers as the compiler sees them: which headers each library's include tree offers, and that no
# library source is compiled with the whole source tree on its include path.
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<build> -P layers_test.cmake

# library | header | seen or hidden
set(cases
    "kavero_model|engine/core/log.h|seen"
    "kavero_model|engine/net/web_request.h|seen"
    "kavero_model|kavero/products/nutrition_values.h|seen"
    "kavero_model|kavero/products/package_search.h|seen"
    "kavero_model|engine/scene/component.h|hidden"
    "kavero_model|engine/render/window.h|hidden"
    "kavero_model|engine/canvas/canvas.h|hidden"
    "kavero_model|engine/ar/ar_session.h|hidden"
    "kavero_model|engine/platform/package_text.h|hidden"
    "kavero_model|kavero/recognition/nutrition_reader.h|hidden"
    "kavero_model|kavero/ui/theme.h|hidden"
    "kavero_recognition|kavero/products/nutrition_values.h|seen"
    "kavero_recognition|engine/scene/input/input.h|seen"
    "kavero_recognition|engine/render/window.h|hidden"
    "kavero_recognition|kavero/ui/theme.h|hidden"
    "kavero_ui|engine/canvas/canvas.h|seen"
    "kavero_ui|engine/render/window.h|seen"
    "kavero_ui|kavero/recognition/barcode_scanner.h|hidden"
    "kavero_ui|kavero/ui/kit/kit.h|seen"
    "kavero_ui|kavero/controller/app_controller.h|hidden"
    "kavero_ui|kavero/table/table_piles.h|hidden"
    "kavero_table|kavero/ui/theme.h|seen"
    "kavero_table|engine/physics/rigid_body.h|seen"
    "kavero_table|kavero/recognition/barcode_scanner.h|hidden"
    "kavero_model|kavero/controller/app_controller.h|hidden"
    "kavero_model|kavero/table/table_piles.h|hidden"
    "kavero_recognition|kavero/controller/app_controller.h|hidden"
    "kavero_controller|kavero/recognition/barcode_scanner.h|seen"
    "engine_physics|engine/render/mesh.h|hidden"
    "engine_core|kavero/app/loc.h|hidden"
    "engine_core|engine/net/web_request.h|hidden"
    "engine_scene|engine/render/window.h|hidden"
    "engine_render|engine/canvas/canvas.h|hidden"
    "engine_canvas|engine/render/window.h|seen"
    "engine_ar_sim|engine/ar/camera/matched_targets.h|seen"
    "kavero_camera_plugin|engine/ar/camera/camera_plugin.h|seen"
    "kavero_camera_plugin|engine/render/window.h|hidden"
    "kavero_camera_plugin|kavero/recognition/barcode_scanner.h|hidden"
    "kavero_matcher_plugin|engine/ar/camera/camera_plugin.h|seen"
    "kavero_matcher_plugin|engine/render/window.h|hidden"
)
set(failures 0)
foreach(case ${cases})
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 library)
    list(GET parts 1 header)
    list(GET parts 2 expected)
    if(NOT EXISTS ${SOURCE_DIR}/src/${header})
        message(SEND_ERROR "${header} is not in the source tree; the case for ${library} is stale")
        math(EXPR failures "${failures} + 1")
        continue()
    endif()
    if(EXISTS ${BINARY_DIR}/layers/${library}/${header})
        set(actual seen)
    else()
        set(actual hidden)
    endif()
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${library} should have ${header} ${expected}, but it is ${actual}")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

file(READ ${BINARY_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    string(JSON command GET "${commands}" ${i} command)
    if(file MATCHES "^${SOURCE_DIR}/src/(engine|kavero)/" AND command MATCHES "-I${SOURCE_DIR}/src( |$)")
        message(SEND_ERROR "${file} is compiled with all of src/ on its include path")
        math(EXPR failures "${failures} + 1")
    endif()
endforeach()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} layer faults")
endif()
