# cmake -DSOURCE=<pim2nb0-icon.txt> -DOUTPUT=<icon.rc> -P icon.cmake
#
# Writes the resource script of the program's icon from its pixel source: a
# group icon (RT_GROUP_ICON, 14) of a 32- and a 16-pixel image (RT_ICON, 3),
# each a 32-bit bottom-up bitmap with its alpha, as an .ico file holds them,
# written as the 16-bit words of resource data, low byte first.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${SOURCE} lines)
set(rows)
foreach(line IN LISTS lines)
  if(line MATCHES "^color (.) ([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])$")
    set("color_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2};${CMAKE_MATCH_3};${CMAKE_MATCH_4};${CMAKE_MATCH_5}")
  elseif(NOT line MATCHES "^#")
    list(APPEND rows "${line}")
  endif()
endforeach()
list(LENGTH rows height)
if(NOT height EQUAL 32)
  message(FATAL_ERROR "${SOURCE}: ${height} rows of pixels, not 32")
endif()

# One word of two bytes given as hexadecimal digits, low byte first.
function(word_of low high out)
  set(${out} "0x${high}${low}" PARENT_SCOPE)
endfunction()

# The RT_ICON data of the image `size` pixels wide, taking every `step`th pixel.
function(icon_image size step out)
  math(EXPR doubled "${size} * 2")
  # BITMAPINFOHEADER: size 40, width, height of image and mask, 1 plane,
  # 32 bits a pixel, no compression, and zeros.
  set(words 40 0 ${size} 0 ${doubled} 0 1 32 0 0 0 0 0 0 0 0 0 0 0 0)
  set(mask)
  math(EXPR last "${size} - 1")
  foreach(row RANGE ${last})
    math(EXPR from_top "(${last} - ${row}) * ${step}")
    list(GET rows ${from_top} line)
    string(LENGTH "${line}" width)
    if(NOT width EQUAL 32)
      message(FATAL_ERROR "${SOURCE}: a row of ${width} pixels, not 32: ${line}")
    endif()
    set(bits 0)
    foreach(column RANGE ${last})
      math(EXPR at "${column} * ${step}")
      string(SUBSTRING "${line}" ${at} 1 pixel)
      if(NOT DEFINED "color_${pixel}")
        message(FATAL_ERROR "${SOURCE}: no color for '${pixel}'")
      endif()
      list(GET "color_${pixel}" 0 red)
      list(GET "color_${pixel}" 1 green)
      list(GET "color_${pixel}" 2 blue)
      list(GET "color_${pixel}" 3 alpha)
      word_of(${blue} ${green} blue_green)
      word_of(${red} ${alpha} red_alpha)
      list(APPEND words ${blue_green} ${red_alpha})
      # The mask, for those that draw without alpha: a 1 where transparent,
      # the leftmost pixel the highest bit of its byte.
      if(alpha STREQUAL "00")
        math(EXPR bits "${bits} | (1 << (${last} - ${column}))")
      endif()
    endforeach()
    # Rows of the mask padded to 32 bits, bytes in screen order.
    if(size EQUAL 16)
      math(EXPR bits "${bits} << 16")
    endif()
    math(EXPR first "(${bits} >> 24) & 255" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR second "(${bits} >> 16) & 255" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR third "(${bits} >> 8) & 255" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR fourth "${bits} & 255" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR low "${first} | (${second} << 8)" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR high "${third} | (${fourth} << 8)" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND mask ${low} ${high})
  endforeach()
  list(APPEND words ${mask})
  list(LENGTH words count)
  math(EXPR bytes "${count} * 2")
  set(${out}_bytes ${bytes} PARENT_SCOPE)
  list(JOIN words ", " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

icon_image(32 1 large)
icon_image(16 2 small)
# GRPICONDIR: reserved, type 1 (icon), 2 images; then per image width and
# height (a byte each), no palette, 1 plane, 32 bits, its size in bytes as
# two words, and its RT_ICON name.
set(group "0, 1, 2, 0x2020, 0, 1, 32, ${large_bytes}, 0, 1, 0x1010, 0, 1, 32, ${small_bytes}, 0, 2")
file(WRITE ${OUTPUT}.new
  "// Made by cmake/icon.cmake from src/cli/pim2nb0-icon.txt.\n"
  "1 14 { ${group} }\n"
  "1 3 { ${large} }\n"
  "2 3 { ${small} }\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
