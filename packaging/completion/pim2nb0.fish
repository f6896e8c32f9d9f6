# fish completion for pim2nb0: every option, slot numbers for --parts,
# folders for --dir, files for the image and -o, and /b.
# Options only where they may stand: not after the image, /b or "--".

# The slots not yet in the list being typed, each after the list so far.
function __pim2nb0_slots
    set -l typed (string replace -r -- '^--parts=' '' (commandline -ct))
    set -l before (string replace -r -- '[^,]*$' '' $typed)
    for n in 1 2 3 4 5
        string match -q -- "*$n*" $before; or echo $before$n
    end
end

# Where the words before the one typed leave the line: "options", "image"
# (after "--") or "done" (past the image or /b, where nothing is asked).
# Only an option's own spelling as the first word starts the options, or
# short options together (-qd out, -dout) that name no file.
function __pim2nb0_at
    set -l words (commandline -opc)
    set -e words[1]
    set -l i 1
    set -l at options
    while test $i -le (count $words)
        set -l word $words[$i]
        if test $at = image
            set at done
            break
        end
        switch $word
            case -d --dir -p --parts -o --output
                set i (math $i + 1)
            case --
                set at image
            case '--dir=*' '--parts=*' '--output=*'
            case '*'
                if string match -qr -- '^-[lqh]*([lqh]|[dpo].*)$' $word; and test (string length -- $word) -gt 2
                    if test $i -gt 1; or not test -e $word
                        string match -qr -- '^-[lqh]+[dpo]$' $word; and set i (math $i + 1)
                        set i (math $i + 1)
                        continue
                    end
                end
                if not contains -- $word -l --list /l /L --verify --json -q --quiet -h --help '/?' --version --no-wait
                    if test $i -eq 1; or not string match -q -- '-?*' $word
                        set at done
                        break
                    end
                end
        end
        set i (math $i + 1)
    end
    echo $at
end

function __pim2nb0_among_options
    test (__pim2nb0_at) = options
end

function __pim2nb0_past_image
    test (__pim2nb0_at) = done
end

# The switches as whole words, once one is typed in full.
function __pim2nb0_switch_typed
    __pim2nb0_among_options; and contains -- (commandline -ct) /b /B /l /L '/?'
end

# Nothing, not even a file name, past the image.
complete -c pim2nb0 -n __pim2nb0_past_image -f
set -l options -n __pim2nb0_among_options
complete -c pim2nb0 $options -s l -l list -d 'List offset, size, type and SHA-256 of each part'
complete -c pim2nb0 $options -l verify -d "Compare the part files with the image's parts"
complete -c pim2nb0 $options -l json -d 'Print the outcome as one JSON object'
complete -c pim2nb0 $options -s q -l quiet -d 'Print nothing but a failure'
complete -c pim2nb0 $options -s d -l dir -x -a '(__fish_complete_directories)' -d 'Folder of the part files'
complete -c pim2nb0 $options -s p -l parts -x -a '(__pim2nb0_slots)' -d 'Only these slots'
complete -c pim2nb0 $options -s o -l output -r -F -d 'With /b, the image to write'
complete -c pim2nb0 $options -s h -l help -d 'Show the help'
complete -c pim2nb0 $options -l version -d 'Show the version'
complete -c pim2nb0 $options -l no-wait -d 'Windows: end without waiting for a key'
complete -c pim2nb0 -n __pim2nb0_switch_typed -a '(commandline -ct)' -d 'Build, list or help switch'
# The image is any file, as fish itself completes file names: whole, a
# newline in one included, which a list of names from a function would split.
