import { useState } from "react";

/** The two banner texts under the header: an error and a notice; each stays until dismissed or replaced. */
export function useBanners() {
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  return { error, setError, notice, setNotice };
}
