// Requests a view makes again before the last one answered (a filter typed key by key, a timed
// refresh beside an action's reload, a second drive chosen while the first loads): their answers
// may come back in any order, and a slow answer to an earlier request must not replace what a
// later one brought.
import { useCallback, useRef } from "react";

export interface AskedRequest {
  /** Whether no request was made after this one: for answers only the newest question may show
   *  (a list filtered as typed, the details of the item now chosen). */
  newest: () => boolean;
  /** Whether this answer may show because no later request's answer is shown yet; when it may,
   *  it becomes the one shown. For refreshes whose every answer is current when it arrives. */
  show: () => boolean;
}

/** The order of one kind of request: each call marks a new request and gives its checks. */
export function answerOrder(): () => AskedRequest {
  const order = { asked: 0, shown: 0 };
  return () => {
    const asked = ++order.asked;
    return {
      newest: () => asked === order.asked,
      show: () => {
        if (asked < order.shown) return false;
        order.shown = asked;
        return true;
      },
    };
  };
}

/** `answerOrder` kept for a component's life. */
export function useAnswerOrder(): () => AskedRequest {
  const order = useRef<(() => AskedRequest) | null>(null);
  order.current ??= answerOrder();
  return useCallback(() => order.current!(), []);
}
