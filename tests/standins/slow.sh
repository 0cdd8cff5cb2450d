# Slow mode of the stand-ins, sourced by each of them: with
# KEVRA_STANDIN_SLOW set to a number of seconds, the stand-in leaves its
# process id in "standin.pid" and sleeps that long before it does its work,
# so that a test can stop kevra while an outside program is running.
if [ -n "$KEVRA_STANDIN_SLOW" ]; then
    echo $$ > standin.pid.part && mv standin.pid.part standin.pid
    sleep "$KEVRA_STANDIN_SLOW"
fi
