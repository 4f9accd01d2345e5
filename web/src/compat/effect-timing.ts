// When effects run. React runs the effects of a render caused by the user's input before the next
// event reaches the page; Preact waits for the next animation frame (or 35 ms). A key handler that
// an effect registers with the latest state (the viewer's Escape, which asks first when the text
// has unsaved changes) could then still act on the state from before the last keystroke. Effects
// here run in a microtask after the commit that scheduled them: after every element, ref and
// layout effect of the render, before any further event.
import { options } from "preact";

options.requestAnimationFrame = (flush: () => void) => queueMicrotask(flush);
