# fish completion for pim2nb0: every option, slot numbers for --parts,
# folders for --dir, images (.pim files first, else any file) and /b.

# The slots not yet in the list being typed, each after the list so far.
function __pim2nb0_slots
    set -l typed (string replace -r -- '^--parts=' '' (commandline -ct))
    set -l before (string replace -r -- '[^,]*$' '' $typed)
    for n in 1 2 3 4 5
        string match -q -- "*$n*" $before; or echo $before$n
    end
end

complete -c pim2nb0 -s l -l list -d 'List offset, size, type and SHA-256 of each part'
complete -c pim2nb0 -l verify -d "Compare the part files with the image's parts"
complete -c pim2nb0 -l json -d 'Print the outcome as one JSON object'
complete -c pim2nb0 -s q -l quiet -d 'Print nothing but a failure'
complete -c pim2nb0 -s d -l dir -x -a '(__fish_complete_directories)' -d 'Folder of the part files'
complete -c pim2nb0 -s p -l parts -x -a '(__pim2nb0_slots)' -d 'Only these slots'
complete -c pim2nb0 -s o -l output -r -F -d 'With /b, the image to write'
complete -c pim2nb0 -s h -l help -d 'Show the help'
complete -c pim2nb0 -l version -d 'Show the version'
complete -c pim2nb0 -l no-wait -d 'Windows: end without waiting for a key'
complete -c pim2nb0 -a /b -d 'Build from the part files'
complete -c pim2nb0 -a /l -d 'List the parts'
complete -c pim2nb0 -a '(__fish_complete_suffix .pim)' -d 'PIM image'
